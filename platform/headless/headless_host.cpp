// Placeholder.
namespace warptrail {}
