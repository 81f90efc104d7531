#pragma once
// GLib's objects in the owning handles of core/handle.hpp.
#include <glib-object.h>

#include "core/handle.hpp"

namespace dorv {

// A GObject (any type deriving from it): g_object_ref / g_object_unref.
template <class T>
using GObjectPtr = Shared<T, g_object_ref, g_object_unref>;
// A boxed GBytes.
using GBytesPtr = Shared<GBytes, g_bytes_ref, g_bytes_unref>;
using GErrorPtr = Handle<GError, g_error_free>;
// A string or buffer GLib allocated.
using GCharPtr = Handle<char, g_free>;
// A list whose elements someone else owns.
using GListPtr = Handle<GList, g_list_free>;
inline void free_string_list(GSList* list) { g_slist_free_full(list, g_free); }
// A list of strings GLib allocated, freed with it.
using GStringListPtr = Handle<GSList, free_string_list>;

}  // namespace dorv
