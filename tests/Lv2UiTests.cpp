// The LV2 window of the built module, embedded in a real X window of this process the way
// a host embeds it, with the host's side (write_function, ui:touch, ui:resize, idle) recorded.

#include "HostedPlugin.h"
#include "RawLv2.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <gtest/gtest.h>

#include <cmath>

#include "X11TestDisplay.h"

namespace
{
/** What the window told the host. */
struct HostSide
{
    struct Write { uint32_t port; float value; };
    std::vector<Write> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    int width = 0, height = 0;

    static void write (LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    {
        if (format == 0 && size == sizeof (float))
            static_cast<HostSide*> (c)->writes.push_back ({ port, *static_cast<const float*> (buffer) });
    }
    static void touch (LV2UI_Feature_Handle h, uint32_t port, bool grabbed) { static_cast<HostSide*> (h)->touches.emplace_back (port, grabbed); }
    static int resize (LV2UI_Feature_Handle h, int w, int hh)
    {
        static_cast<HostSide*> (h)->width = w;
        static_cast<HostSide*> (h)->height = hh;
        return 0;
    }
};

const char* modulePath()
{
    static const auto path = hostPaths::lv2() + "/libZI RoVoved.so";
    return path.toRawUTF8();
}

const LV2UI_Descriptor* uiDescriptor()
{
    auto* module = dlopen (modulePath(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = module != nullptr ? reinterpret_cast<const LV2UI_Descriptor* (*) (uint32_t)> (dlsym (module, "lv2ui_descriptor")) : nullptr;
    return entry != nullptr ? entry (0) : nullptr;
}

/** A plug-in instance, a parent X window and the plug-in's window inside it. */
class Lv2Window : public ::testing::Test
{
protected:
    // One connection for the whole suite: a bare X server resets when its last client
    // leaves, dropping the atoms below and refusing connections for a moment.
    static void SetUpTestSuite()
    {
        display = x11_test::openDisplay();
    }

    static void TearDownTestSuite()
    {
        if (display != nullptr)
            XCloseDisplay (display);
        display = nullptr;
    }

    void SetUp() override
    {
        ASSERT_NE (display, nullptr) << "no X display: the window tests need one (xvfb-run)";
        parent = x11_test::openParent (display);

        descriptor = raw_lv2::descriptor (modulePath());
        ui = uiDescriptor();
        ASSERT_NE (descriptor, nullptr);
        ASSERT_NE (ui, nullptr);
        plugin = std::make_unique<raw_lv2::Instance> (*descriptor, 48000.0, raw_lv2::BlockOption::int4, 256);
        ASSERT_TRUE (plugin->valid());
        plugin->controls = { 0.0f, 1.2f, -14.0f, 4800.0f, 4.5f, 7600.0f, 4.5f, 12000.0f, 4.5f };
        runBlock();

        openWindow();
    }

    /** Instantiates the plug-in's window in the parent, as a host does. */
    void openWindow()
    {
        touchFeature = { &host, HostSide::touch };
        resizeFeature = { &host, HostSide::resize };
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin->get() };
        const LV2_Feature parentFeature { LV2_UI__parent, (void*) parent };
        const LV2_Feature touchF { LV2_UI__touch, &touchFeature };
        const LV2_Feature resizeF { LV2_UI__resize, &resizeFeature };
        const LV2_Feature idleF { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] { &instanceAccess, &parentFeature, &touchF, &resizeF, &idleF, nullptr };

        LV2UI_Widget widget = nullptr;
        handle = ui->instantiate (ui, ZIROVOVED_LV2_URI, "", HostSide::write, &host, &widget, features);
        ASSERT_NE (handle, nullptr);
        EXPECT_NE (widget, nullptr);
        idleInterface = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
        ASSERT_NE (idleInterface, nullptr);
        idleFor (300);
    }

    void openWindowWithoutIdle()
    {
        const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin->get() };
        const LV2_Feature parentFeature { LV2_UI__parent, (void*) parent };
        const LV2_Feature idleF { LV2_UI__idleInterface, nullptr };
        const LV2_Feature* features[] { &instanceAccess, &parentFeature, &idleF, nullptr };
        LV2UI_Widget widget = nullptr;
        handle = ui->instantiate (ui, ZIROVOVED_LV2_URI, "", HostSide::write, &host, &widget, features);
        ASSERT_NE (handle, nullptr);
    }

    /** The last value written to each port. */
    std::map<uint32_t, float> lastWrites() const
    {
        std::map<uint32_t, float> written;
        for (const auto& w : host.writes)
            written[w.port] = w.value;
        return written;
    }

    using Stored = std::map<uint32_t, std::pair<uint32_t, std::string>>;

    static Stored save (raw_lv2::Instance& instance)
    {
        Stored stored;
        const auto& state = *static_cast<const LV2_State_Interface*> (instance.extension (LV2_STATE__interface));
        state.save (instance.get(), [] (LV2_State_Handle h, uint32_t key, const void* v, size_t size, uint32_t type, uint32_t) {
            (*static_cast<Stored*> (h))[key] = { type, std::string (static_cast<const char*> (v), size) };
            return LV2_STATE_SUCCESS; }, &stored, 0, nullptr);
        return stored;
    }

    /** Restores into the plug-in the state of a second instance with other values, and
        returns those values. */
    std::vector<float> restoreOtherValues()
    {
        raw_lv2::Instance other (*descriptor, 48000.0, raw_lv2::BlockOption::int4, 256);
        other.controls = { 1.0f, 2.0f, -3.0f, 5000.0f, 6.0f, 8000.0f, 1.0f, 13000.0f, 2.0f };
        std::array<std::vector<float>, 2> in { std::vector<float> (256), std::vector<float> (256) }, out = in;
        other.run (in, out, 0, 256);

        // The state's URIDs are the saver's; the plug-in maps the same URIs to its own.
        const auto translate = [&] (uint32_t id) {
            for (auto& [uri, otherId] : other.map.ids)
                if (otherId == id)
                    return plugin->map (uri.c_str());
            return 0u;
        };
        Stored translated;
        for (auto& [key, value] : save (other))
            translated[translate (key)] = { translate (value.first), value.second };

        const auto& state = *static_cast<const LV2_State_Interface*> (plugin->extension (LV2_STATE__interface));
        EXPECT_EQ (state.restore (plugin->get(), [] (LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type, uint32_t* flags) -> const void* {
            auto& values = *static_cast<Stored*> (h);
            const auto found = values.find (key);
            if (found == values.end()) return nullptr;
            *size = found->second.second.size(); *type = found->second.first; *flags = LV2_STATE_IS_POD;
            return found->second.second.data(); }, &translated, 0, nullptr), LV2_STATE_SUCCESS);
        return other.controls;
    }

    /** The nine values in the plug-in's saved blob, in port order. */
    std::vector<float> savedValues()
    {
        auto stored = save (*plugin);
        juce::MemoryBlock blob;
        blob.fromBase64Encoding (juce::String (stored[plugin->map ((juce::String (ZIROVOVED_LV2_URI) + ":StateString").toRawUTF8())].second.c_str()));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        std::vector<float> values;
        for (const auto* id : { "bypass", "q", "thr", "f1", "a1", "f2", "a2", "f3", "a3" })
        {
            auto* param = xml != nullptr ? xml->getChildByAttribute ("id", id) : nullptr;
            values.push_back (param != nullptr ? (float) param->getDoubleAttribute ("value") : NAN);
        }
        return values;
    }

    void closeWindow()
    {
        if (handle != nullptr)
            ui->cleanup (handle);
        handle = nullptr;
    }

    void TearDown() override
    {
        closeWindow();
        plugin.reset();
        if (display == nullptr)
            return;
        if (parent != 0)
            XDestroyWindow (display, parent);
        XSync (display, False);
    }

    void idleFor (int milliseconds)
    {
        for (auto end = juce::Time::getMillisecondCounter() + (uint32_t) milliseconds; juce::Time::getMillisecondCounter() < end;)
        {
            EXPECT_EQ (idleInterface->idle (handle), 0);
            juce::Thread::sleep (10);
        }
    }

    void runBlock (float brightAmplitude = 0.0f)
    {
        std::array<std::vector<float>, 2> in { std::vector<float> (256), std::vector<float> (256) }, out = in;
        for (auto& channel : in)
            for (size_t i = 0; i < channel.size(); ++i)
                channel[i] = brightAmplitude * (float) std::sin (2.0 * M_PI * 6500.0 * (double) i / 48000.0);
        plugin->run (in, out, 0, 256);
    }

    std::vector<char> picture() const { return x11_test::picture (display, parent); }

    static inline Display* display = nullptr;
    Window parent = 0;
    const LV2_Descriptor* descriptor = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    std::unique_ptr<raw_lv2::Instance> plugin;
    HostSide host;
    LV2UI_Touch touchFeature {};
    LV2UI_Resize resizeFeature {};
    LV2UI_Handle handle = nullptr;
    const LV2UI_Idle_Interface* idleInterface = nullptr;
};
}

TEST_F (Lv2Window, OpensAtTheEditorsSizeAndSendsNothingUnasked)
{
    EXPECT_GT (host.width, 100);
    EXPECT_GT (host.height, 100);
    EXPECT_TRUE (host.writes.empty());
    EXPECT_TRUE (host.touches.empty());
}

TEST_F (Lv2Window, HostValuesMoveTheEditorWithoutComingBack)
{
    // The host's generic control or automation moves "thr": the window takes it, and the
    // next save of the plug-in holds it, but nothing is written back to the host.
    const float value = -7.0f;
    ui->port_event (handle, raw_lv2::firstControl + 2, sizeof (float), 0, &value);
    idleFor (200);
    EXPECT_TRUE (host.writes.empty());

    // The host's port then says the same; running changes nothing more.
    plugin->controls[2] = value;
    runBlock();
    idleFor (100);
    EXPECT_TRUE (host.writes.empty());
}

TEST_F (Lv2Window, ARestoreTellsTheHostEveryValue)
{
    const auto source = restoreOtherValues();
    idleFor (200);
    const auto written = lastWrites();
    ASSERT_EQ (written.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i)
        EXPECT_EQ (written.at (raw_lv2::firstControl + i), source[i]) << "port " << raw_lv2::firstControl + i;
}

TEST_F (Lv2Window, AWindowOpenedAfterARestoreKeepsTheRestoredValues)
{
    // A session restored over ports that hold other values (a 1.0.0 session's ports sit at
    // the defaults): a new window gets every port's stale value from the host, as jalv and
    // Ardour send them, and must not take them for changes.
    closeWindow();
    const auto restored = restoreOtherValues();
    openWindowWithoutIdle();
    const auto stale = plugin->controls;
    for (uint32_t i = 0; i < 9; ++i)
        ui->port_event (handle, raw_lv2::firstControl + i, sizeof (float), 0, &stale[i]);
    idleFor (200);

    // The window told the host the restored values; the host takes them into its ports.
    const auto written = lastWrites();
    ASSERT_EQ (written.size(), 9u);
    for (uint32_t i = 0; i < 9; ++i)
    {
        EXPECT_EQ (written.at (raw_lv2::firstControl + i), restored[i]) << "port " << raw_lv2::firstControl + i;
        plugin->controls[i] = written.at (raw_lv2::firstControl + i);
        ui->port_event (handle, raw_lv2::firstControl + i, sizeof (float), 0, &plugin->controls[i]);
    }
    runBlock();
    host.writes.clear();
    idleFor (100);
    EXPECT_TRUE (host.writes.empty());

    // What the plug-in saves next is the restored state.
    EXPECT_EQ (savedValues(), restored);
}

TEST_F (Lv2Window, IsRefusedToHostsWithoutIdleCallsOrAParent)
{
    // Without idle calls JUCE's messages would stop, without a parent the window would be
    // a bare top-level one: such hosts show their own controls instead.
    const LV2_Feature instanceAccess { LV2_INSTANCE_ACCESS_URI, plugin->get() };
    const LV2_Feature parentFeature { LV2_UI__parent, (void*) parent };
    const LV2_Feature idleF { LV2_UI__idleInterface, nullptr };
    const LV2_Feature* withoutIdle[] { &instanceAccess, &parentFeature, nullptr };
    const LV2_Feature* withoutParent[] { &instanceAccess, &idleF, nullptr };

    for (auto* features : { withoutIdle, withoutParent })
    {
        LV2UI_Widget widget = nullptr;
        EXPECT_EQ (ui->instantiate (ui, ZIROVOVED_LV2_URI, "", HostSide::write, &host, &widget, features), nullptr);
    }

    // A host may still pass the handle it never got (jalv.gtk3 under suil sends port values
    // before a late window exists): every call on it is ignored.
    const float value = 1.0f;
    ui->port_event (nullptr, raw_lv2::firstControl, sizeof (float), 0, &value);
    auto* idle = static_cast<const LV2UI_Idle_Interface*> (ui->extension_data (LV2_UI__idleInterface));
    ASSERT_NE (idle, nullptr);
    EXPECT_EQ (idle->idle (nullptr), 0);
    ui->cleanup (nullptr);
}

TEST_F (Lv2Window, AKnobTurnedInTheEditorReachesTheHostInsideAGesture)
{
    // The mouse wheel over each spot of the window in turn, until a knob answers.
    const auto windowId = juce::String ((juce::int64) parent);
    for (int y = 60; y < host.height && host.writes.empty(); y += 30)
        for (int x = 20; x < host.width && host.writes.empty(); x += 30)
        {
            juce::ChildProcess xdotool;
            ASSERT_TRUE (xdotool.start (juce::StringArray { "xdotool", "mousemove", "--window", windowId, juce::String (x), juce::String (y), "click", "4" }));
            xdotool.waitForProcessToFinish (5000);
            idleFor (40);
        }

    ASSERT_FALSE (host.writes.empty()) << "no knob answered the wheel";
    const auto port = host.writes.front().port;
    EXPECT_GE (port, raw_lv2::firstControl);
    EXPECT_LT (port, raw_lv2::firstControl + raw_lv2::numControls);

    // Begin before the first value, end after it.
    ASSERT_GE (host.touches.size(), 2u);
    EXPECT_EQ (host.touches.front(), std::make_pair (port, true));
    EXPECT_EQ (host.touches.back(), std::make_pair (port, false));
}

TEST_F (Lv2Window, MetersMoveAtTheIdleCallsAfterAStillStretch)
{
    // The idle calls tick the editor and deliver JUCE's messages only when there is reason
    // to: after a still stretch, the first bright audio must still reach the window's
    // meters within a few calls.
    idleFor (400);
    const auto still = picture();
    ASSERT_FALSE (still.empty());

    for (int block = 0; block < 40; ++block)
        runBlock (0.4f);

    auto moved = false;
    for (int call = 0; call < 20 && ! moved; ++call)
    {
        EXPECT_EQ (idleInterface->idle (handle), 0);
        moved = picture() != still;
    }
    EXPECT_TRUE (moved) << "the window showed no reduction after 20 idle calls";
}
