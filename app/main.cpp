// Program entry: reads the command line, makes the backend, and runs the game on the PC model.
#include <iostream>
#include <string>
#include <vector>

#include "app/backends.h"
#include "app/options.h"
#include "app/run_program.h"

int main(int argc, char** argv) {
    using namespace warptrail;
    const std::vector<std::string> args(argv + 1, argv + argc);
    ParseResult parsed = parse_options(args);
    // A recording carries the options its run needs in its first line; the command line overrides them.
    if (parsed.error.empty()) {
        std::vector<std::string> with_header = recording_options(parsed.options);
        if (!with_header.empty()) {
            with_header.insert(with_header.end(), args.begin(), args.end());
            parsed = parse_options(with_header);
        }
    }
    if (!parsed.error.empty()) {
        std::cerr << "warptrail: " << parsed.error << "\nTry 'warptrail --help'.\n";
        return 2;
    }
    if (parsed.options.help) {
        std::cout << usage_text();
        return 0;
    }

    std::string error;
    std::unique_ptr<Host> host = make_host(parsed.options, error);
    if (!host) {
        std::cerr << "warptrail: " << error << "\n";
        return 2;
    }
    return run_program(*host);
}
