#pragma once

// Objects lent to C APIs as callback user data (GLib sources, GIO calls, GBytes). The C side holds
// the pointer until its destroy notify or completion callback gives it back; ownership is explicit
// on both ends instead of a bare new and delete.

#include <memory>
#include <utility>

namespace orvanta {

// Moves `value` to the heap and releases it to the C side.
template <class T>
void* hand_over(T value) {
    return std::make_unique<T>(std::move(value)).release();
}

// Takes back what `hand_over` released; the object is destroyed with the returned pointer.
template <class T>
std::unique_ptr<T> take_back(void* data) {
    return std::unique_ptr<T>(static_cast<T*>(data));
}

}  // namespace orvanta
