/*
 * Gathers the LV2 target's compile definitions into one constant record, shared by the
 * descriptors, the saved state and the description writer; a build lacking one stops at the
 * #error.
 */
#include "framework/lv2/Lv2Identity.h"

#if ! defined (TQ_LV2_URI) || ! defined (TQ_LV2_BINARY) || ! defined (TQ_LV2_MAKER) \
    || ! defined (TQ_LV2_HOMEPAGE) || ! defined (TQ_LV2_EMAIL) || ! defined (TQ_LV2_MINOR) || ! defined (TQ_LV2_MICRO)
 #error "The LV2 target defines the product's identity: TQ_LV2_URI, TQ_LV2_BINARY, TQ_LV2_MAKER, TQ_LV2_HOMEPAGE, TQ_LV2_EMAIL, TQ_LV2_MINOR, TQ_LV2_MICRO"
#endif

namespace tq
{
const Lv2Identity& lv2Identity()
{
    static const Lv2Identity identity { TQ_LV2_URI, TQ_LV2_BINARY, TQ_LV2_MAKER, TQ_LV2_HOMEPAGE, TQ_LV2_EMAIL, TQ_LV2_MINOR, TQ_LV2_MICRO };
    return identity;
}
}
