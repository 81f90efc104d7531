#pragma once
// PulseAudio's objects in the owning handles of core/handle.hpp.
#include <pulse/pulseaudio.h>

#include "core/handle.hpp"

namespace dorv::platform::linux_impl {

using PulseLoopPtr = Handle<pa_threaded_mainloop, pa_threaded_mainloop_free>;
using PulseContextPtr = Shared<pa_context, pa_context_ref, pa_context_unref>;
using PulseStreamPtr = Shared<pa_stream, pa_stream_ref, pa_stream_unref>;
// An operation's reference; dropping it does not cancel the operation.
using PulseOperationPtr = Shared<pa_operation, pa_operation_ref, pa_operation_unref>;

}  // namespace dorv::platform::linux_impl
