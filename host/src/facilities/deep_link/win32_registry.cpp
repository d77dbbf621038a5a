// Windows backend of the scheme registration: the values of registry.cpp written below
// HKEY_CURRENT_USER, which needs no elevation. Built only on Windows.

#include <windows.h>

#include <memory>
#include <string>
#include <type_traits>

#include "facilities/deep_link/registry.hpp"

namespace orvanta::deep_link {

namespace {

// Deleter for key_ptr, so a key opened in set_string is closed by RegCloseKey on every return
// path, including the error returns.
struct KeyClose {
    void operator()(HKEY key) const { RegCloseKey(key); }
};
using key_ptr = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

// Converts UTF-8 to UTF-16 in two calls. The first, with no buffer, returns the length needed in
// wide characters, and the second fills a string of exactly that size. Lengths are passed
// explicitly, so no terminator is counted or written.
std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// The reverse of widen, with the same two calls: measure first, then fill.
std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), size, nullptr, nullptr);
    return utf8;
}

// Turns a registry status into text. FormatMessageW allocates the buffer and LocalFree releases
// it. Without system text the result is "error " and the number. Trailing CR and LF are stripped
// so the text can end a longer message.
std::string system_message(LSTATUS status) {
    wchar_t* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = length ? narrow(std::wstring_view(text, length)) : "error " + std::to_string(status);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    return message;
}

class Win32Registry final : public Registry {
public:
    // Opens the key below HKEY_CURRENT_USER, creating it and any missing parents, with set-value
    // access only, then writes one REG_SZ value.
    std::expected<void, std::string> set_string(const RegistryValue& value) override {
        HKEY raw = nullptr;
        const std::wstring key = widen(value.key);
        LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_SET_VALUE, nullptr, &raw, nullptr);
        if (status != ERROR_SUCCESS)
            return std::unexpected("cannot open HKEY_CURRENT_USER\\" + value.key + ": " + system_message(status));
        key_ptr opened(raw);
        const std::wstring name = widen(value.name);
        const std::wstring data = widen(value.data);
        // An empty name writes the key's default value. The size is in bytes and includes the
        // terminating NUL: "abc" gives (3 + 1) * 2 = 8.
        status = RegSetValueExW(opened.get(), value.name.empty() ? nullptr : name.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()),
                                static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
        if (status != ERROR_SUCCESS)
            return std::unexpected("cannot write HKEY_CURRENT_USER\\" + value.key + ": " + system_message(status));
        return {};
    }
};

}  // namespace

// Builds every value before touching the registry and stops with that error if building fails;
// otherwise writes them through a Win32Registry.
std::expected<void, std::string> register_for_current_user(const Config& config, const std::string& executable_path) {
    auto values = registry_values(config, executable_path);
    if (!values) return std::unexpected(values.error());
    Win32Registry registry;
    return write_values(registry, *values);
}

}  // namespace orvanta::deep_link
