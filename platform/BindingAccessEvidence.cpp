// Where the system keeps a driver and filters per device in its device database (Windows), the
// evidence is that binding; elsewhere, without a backend of its own, the same finds nothing.
#include "platform/AccessEvidence.h"

namespace platform {

AccessEvidence& nativeAccessEvidence()
{
    static BindingEvidence evidence;
    return evidence;
}

} // namespace platform
