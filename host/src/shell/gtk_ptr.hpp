/*
 * Deleters that let std::unique_ptr own GLib object references, g_malloc'd strings and GError
 * values, so each is released once when its owner leaves scope, early returns included.
 */
#pragma once
// Ownership of GLib handles from the first touch.

#include <memory>

#include <glib-object.h>
#include <glib.h>

namespace orvanta::shell {

struct GObjectUnref {
    void operator()(gpointer p) const {
        if (p) g_object_unref(p);
    }
};
template <typename T>
using g_object_ptr = std::unique_ptr<T, GObjectUnref>;

struct GFree {
    void operator()(gpointer p) const { g_free(p); }
};
using g_str_ptr = std::unique_ptr<gchar, GFree>;

struct GErrorFree {
    void operator()(GError* e) const {
        if (e) g_error_free(e);
    }
};
using g_error_ptr = std::unique_ptr<GError, GErrorFree>;

}  // namespace orvanta::shell
