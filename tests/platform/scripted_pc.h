// SPDX-License-Identifier: MIT
// A PC model on the headless host, fed from a script text: the test bed of the keyboard, speaker and clock.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/outputs.h"
#include "backends/headless/headless_host.h"
#include "pc/errors.h"
#include "pc/pc.h"
#include "tests/support/traced_headless.h"

namespace warptrail::testing {

inline std::vector<ScriptEvent> script_of(std::string_view text) {
    auto parsed = parse_script(text);
    if (const auto* error = std::get_if<ScriptError>(&parsed)) {
        ADD_FAILURE() << "script error " << error->line << ":" << error->column << ": " << error->message;
        return {};
    }
    return std::get<std::vector<ScriptEvent>>(std::move(parsed));
}

struct ScriptedPc {
    explicit ScriptedPc(std::string_view script, HeadlessConfig config = {})
        : host(std::move(config), script_of(script)) {}

    TracedHeadless host;
    Pc pc{host};
};

// A PC on the headless host with the outputs the program gives it (build_outputs).
struct OutputsPc {
    OutputsPc(std::string_view script, HeadlessConfig config, const OutputPaths& paths)
        : host(build_outputs(std::make_unique<HeadlessHost>(std::move(config), script_of(script)), paths,
                             wiring)),
          pc(*host) {}

    OutputWiring wiring;
    std::unique_ptr<Host> host;
    Pc pc;
};

inline std::string& path_of(OutputPaths& paths, Output output) {
    return paths[static_cast<std::size_t>(output)];
}

// How the run ended when body ends it; a failure when it does not.
template <typename Body>
ProgramEnd end_of(Body&& body) {
    try {
        std::forward<Body>(body)();
    } catch (const ProgramEnd& end) {
        return end;
    }
    ADD_FAILURE() << "the run did not end";
    return ProgramEnd{};
}

}  // namespace warptrail::testing
