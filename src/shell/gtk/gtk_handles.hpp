#pragma once
// GDK's, cairo's and WebKit's objects in the owning handles of core/handle.hpp (GLib's own are in
// core/glib_handle.hpp).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "core/handle.hpp"

namespace dorv::shell::gtk {

// WebKit's boxed types, reference-counted like GObjects but with functions of their own.
using UserScriptPtr = Shared<WebKitUserScript, webkit_user_script_ref, webkit_user_script_unref>;
using ScriptReplyPtr = Shared<WebKitScriptMessageReply, webkit_script_message_reply_ref, webkit_script_message_reply_unref>;
// An event made by the program; freeing it drops the reference to its window.
using GdkEventPtr = Handle<GdkEvent, gdk_event_free>;
using CairoRegionPtr = Handle<cairo_region_t, cairo_region_destroy>;

}  // namespace dorv::shell::gtk
