// Unit tests carry no built interface; suites that need assets pack their own.
#include "assets/store.hpp"

namespace orvanta::assets {
std::span<const Entry> embedded_entries() { return {}; }
}  // namespace orvanta::assets
