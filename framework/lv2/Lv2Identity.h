#pragma once

namespace tq
{
/** What a product built with the LV2 wrapper tells hosts about itself. The values come
    from the product's build (compile definitions of its LV2 target). */
struct Lv2Identity
{
    const char* uri;
    const char* binaryName;   // the module's file name inside the bundle
    const char* makerName;
    const char* makerHomepage;
    const char* makerEmail;
    int minorVersion;
    int microVersion;
};

const Lv2Identity& lv2Identity();
}
