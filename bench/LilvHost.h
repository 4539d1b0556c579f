/*
 * Runs an LV2 plug-in in a minimal host that supplies each port with memory and the plug-in with
 * the data it asks for. World owns everything lilv has loaded, and the plug-in pointers it gives
 * out stay its own, so it must outlive each Instance built from them. An Instance prepares its
 * options and features in its own members, checks what the plug-in requires, instantiates it,
 * connects the ports and activates it, throwing if a step cannot be done. After that, run only
 * points the stereo ports at the caller's memory, resets the atom headers and processes one block.
 */
#pragma once

// An LV2 plug-in loaded through lilv the way a block host loads it: found by URI on the
// LV2 path, instantiated with a URID map, the block-length options and bounded blocks,
// every control input at its default, every other port on a buffer of its own, and the
// first two audio inputs and outputs connected to the caller's buffers for each block.

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace lilv_host
{
/** The LV2 world of every plug-in on the path, loaded once. */
class World
{
public:
    // lilv reads LV2_PATH during this load, so a change to that variable must come before the
    // World is constructed.
    World() : world (lilv_world_new()) { lilv_world_load_all (world); }
    ~World() { lilv_world_free (world); }
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    /** The plug-in with this URI, or nullptr. */
    const LilvPlugin* find (const std::string& uri) const
    {
        // The node serves only as the search key and is freed here; the plug-in found belongs to
        // the world's collection and is not the caller's to free.
        auto* node = lilv_new_uri (world, uri.c_str());
        auto* plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), node);
        lilv_node_free (node);
        return plugin;
    }

    /** The path of the plug-in's binary. */
    std::string libraryPath (const LilvPlugin* plugin) const
    {
        // The parsed path is allocated by lilv, so it is copied into a string and released with
        // lilv_free. A URI that gives no path yields an empty string.
        auto* path = lilv_file_uri_parse (lilv_node_as_uri (lilv_plugin_get_library_uri (plugin)), nullptr);
        const std::string result (path != nullptr ? path : "");
        lilv_free (path);
        return result;
    }

    LilvWorld* get() const noexcept { return world; }

private:
    LilvWorld* world;
};

/** One running instance with its port buffers. */
class Instance
{
public:
    // The block length is kept as int32_t because the options below hand out its address as a
    // four-byte LV2 Int.
    Instance (const World& w, const LilvPlugin* p, double sampleRate, uint32_t maximumBlock)
        : world (w.get()), plugin (p), maxBlock ((int32_t) maximumBlock)
    {
        const auto intType = map (LV2_ATOM__Int);
        // Each entry points at a member, so the values live as long as the instance. With a
        // maximum of 512, the plug-in reads 512 as maximum and nominal, 1 as minimum and 8192
        // bytes per sequence; the zeroed entry ends the array.
        options = { { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength), 4, intType, &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__minBlockLength), 4, intType, &minBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__nominalBlockLength), 4, intType, &maxBlock },
                    { LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__sequenceSize), 4, intType, &sequenceSize },
                    { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        // The bounded-block feature carries no data: its presence is the whole message. The
        // options vector must not grow after this, since its address is stored here.
        features = { { LV2_URID__map, &mapFeature }, { LV2_URID__unmap, &unmapFeature },
                     { LV2_OPTIONS__options, options.data() }, { LV2_BUF_SIZE__boundedBlockLength, nullptr } };
        // LV2 expects an array of pointers ended by a null one. They point into the features
        // member, which therefore keeps its size from here on.
        std::vector<const LV2_Feature*> list;
        for (const auto& f : features)
            list.push_back (&f);
        list.push_back (nullptr);

        auto* required = lilv_plugin_get_required_features (plugin);
        // Checked before instantiation, so that the error can name the lacking feature instead of
        // reporting a bare failure.
        LILV_FOREACH (nodes, i, required)
        {
            const std::string uri = lilv_node_as_uri (lilv_nodes_get (required, i));
            if (std::none_of (features.begin(), features.end(), [&] (const LV2_Feature& f) { return uri == f.URI; }))
                throw std::runtime_error ("it requires a feature this host lacks: " + uri);
        }
        lilv_nodes_free (required);

        instance = lilv_plugin_instantiate (plugin, sampleRate, list.data());
        if (instance == nullptr)
            throw std::runtime_error ("it could not be instantiated");
        // Ports are connected before activation, so no block can run with a required port
        // unconnected.
        connectPorts();
        lilv_instance_activate (instance);
    }

    ~Instance()
    {
        // The port buffers and the URID map are members, destroyed only after this body, so the
        // plug-in can still reach them while it shuts down.
        lilv_instance_deactivate (instance);
        lilv_instance_free (instance);
    }

    // A copy would free the same instance twice, and its feature handles would still point at the
    // first object's URID map.
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    /** One block: the stereo input and output are the caller's, at most the maximum block long. */
    void run (const std::array<const float*, 2>& in, const std::array<float*, 2>& out, uint32_t length)
    {
        for (size_t ch = 0; ch < 2; ++ch)
        {
            // Ports are connected through a non-const pointer in either direction, hence the cast.
            // The caller's memory must stay valid until the run below returns.
            lilv_instance_connect_port (instance, audioIn[ch], const_cast<float*> (in[ch]));
            lilv_instance_connect_port (instance, audioOut[ch], out[ch]);
        }

        // As a host does before each block: an empty event sequence in, the capacity out.
        for (auto& atom : atomIns)
            *reinterpret_cast<LV2_Atom_Sequence*> (atom.data()) = { { sizeof (LV2_Atom_Sequence_Body), sequenceType }, { 0, 0 } };
        // The capacity leaves out the atom's own header: 1024 words of 8 bytes are 8192 bytes,
        // less 8 gives 8184. It is rewritten for each block because the plug-in replaces it with
        // the size it wrote.
        for (auto& atom : atomOuts)
            *reinterpret_cast<LV2_Atom*> (atom.data()) = { (uint32_t) (atom.size() * sizeof (atom[0]) - sizeof (LV2_Atom)), chunkType };

        // The length must not exceed maxBlock, as the spare buffers on the remaining audio and CV
        // ports hold no more than that.
        lilv_instance_run (instance, length);
    }

private:
    using AtomBuffer = std::vector<uint64_t>;   // 8-byte aligned, as atoms must be

    // Gives each port memory by its class and direction, and notes the indices that run will
    // reconnect.
    void connectPorts()
    {
        // The nodes free themselves, also when an unknown port or a missing channel makes this
        // function throw.
        auto uri = [this] (const char* u) { return std::unique_ptr<LilvNode, void (*) (LilvNode*)> (lilv_new_uri (world, u), lilv_node_free); };
        const auto audio = uri (LV2_CORE__AudioPort), control = uri (LV2_CORE__ControlPort), cv = uri (LV2_CORE__CVPort),
                   atom = uri (LV2_ATOM__AtomPort), input = uri (LV2_CORE__InputPort), optional = uri (LV2_CORE__connectionOptional);

        const auto count = lilv_plugin_get_num_ports (plugin);
        // lilv writes NaN for a port without a default, which is turned into 0 below. The controls
        // get their full size before the loop because ports keep the addresses of single elements.
        std::vector<float> defaults (count, 0.0f);
        lilv_plugin_get_port_ranges_float (plugin, nullptr, nullptr, defaults.data());
        controls.assign (count, 0.0f);
        std::vector<uint32_t> audioIns, audioOuts;

        for (uint32_t index = 0; index < count; ++index)
        {
            const auto* port = lilv_plugin_get_port_by_index (plugin, index);
            const auto isInput = lilv_port_is_a (plugin, port, input.get());

            if (lilv_port_is_a (plugin, port, audio.get()) || lilv_port_is_a (plugin, port, cv.get()))
            {
                (isInput ? audioIns : audioOuts).push_back (index);
                // The stereo ports get a spare too, so they are connected before the first run.
                // When the outer vector grows, the inner ones are moved and their samples stay at
                // the same address.
                spares.emplace_back ((size_t) maxBlock, 0.0f);
                lilv_instance_connect_port (instance, index, spares.back().data());
            }
            else if (lilv_port_is_a (plugin, port, control.get()))
            {
                // Output controls pass through here as well; their slot is where the plug-in
                // writes its value.
                controls[index] = std::isnan (defaults[index]) ? 0.0f : defaults[index];
                lilv_instance_connect_port (instance, index, &controls[index]);
            }
            else if (lilv_port_is_a (plugin, port, atom.get()))
            {
                auto& list = isInput ? atomIns : atomOuts;
                // 8192 bytes make 1024 zeroed 64-bit words.
                list.emplace_back ((size_t) sequenceSize / sizeof (uint64_t), 0);
                lilv_instance_connect_port (instance, index, list.back().data());
            }
            else if (! lilv_port_has_property (plugin, port, optional.get()))
            {
                // Only a port that is not marked optional stops the load; an optional one of
                // unknown kind stays unconnected, as LV2 allows.
                throw std::runtime_error ("port " + std::to_string (index) + " is of a kind this host does not know");
            }
        }

        if (audioIns.size() < 2 || audioOuts.size() < 2)
            throw std::runtime_error ("it is not stereo in and out");
        audioIn = { audioIns[0], audioIns[1] };
        audioOut = { audioOuts[0], audioOuts[1] };
    }

    LV2_URID map (const char* uri) { return mapFeature.map (mapFeature.handle, uri); }

    static LV2_URID mapUri (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& known = *static_cast<std::map<std::string, LV2_URID>*> (handle);
        // The first URI gets 1, the next new one 2, and a known URI keeps its number because
        // emplace leaves an existing entry alone. Zero is never given out, as LV2 reserves it;
        // entries must not be erased, or a number could be used twice.
        return known.emplace (uri, (LV2_URID) known.size() + 1).first->second;
    }

    static const char* unmapUrid (LV2_URID_Unmap_Handle handle, LV2_URID id)
    {
        // A linear search by number. The returned text is the map's own key, which later
        // insertions do not move.
        for (const auto& [uri, known] : *static_cast<std::map<std::string, LV2_URID>*> (handle))
            if (known == id)
                return uri.c_str();
        return nullptr;
    }

    LilvWorld* world;
    const LilvPlugin* plugin;
    LilvInstance* instance = nullptr;

    // Must stay declared above the features and the two URID constants, since members are
    // initialised in this order and those constants already write to this map.
    std::map<std::string, LV2_URID> urids;
    LV2_URID_Map mapFeature { &urids, mapUri };
    LV2_URID_Unmap unmapFeature { &urids, unmapUrid };
    int32_t maxBlock, minBlock = 1, sequenceSize = 8192;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    // Mapped once at construction, so that run does no string lookups.
    const LV2_URID sequenceType = map (LV2_ATOM__Sequence), chunkType = map (LV2_ATOM__Chunk);

    std::vector<float> controls;
    std::vector<std::vector<float>> spares;
    std::vector<AtomBuffer> atomIns, atomOuts;
    std::array<uint32_t, 2> audioIn {}, audioOut {};
};
}
