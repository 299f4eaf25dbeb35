/*
 * Turns the interface and address settings into transport layers and routes TlFactory's listing
 * and device making through them. Initialize parses both settings, starts Aravis, fills the Aravis
 * slot and, when "IIDC" is named, the IIDC slot, then starts the udev monitor. Terminate destroys
 * the factory's devices first and then undoes the rest. TlFactory::Layer runs Initialize on first
 * use unless a test override is set, and TlFactory owns each device it makes until that device is
 * destroyed.
 */
#include "platform/camerakit/camerakit.h"

#include "platform/camerakit/aravisbackend.h"
#include "platform/camerakit/devicenotifier.h"
#include "platform/camerakit/iidcbackend.h"
#include "platform/camerakit/kitsettings.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace camerakit {
namespace {

bool g_initialized = false;
std::vector<std::string> g_interfaces;
std::vector<std::string> g_addresses;

// Filled by Initialize and reset by Terminate; EnabledLayers skips it while it is null.
std::unique_ptr<ITransportLayer>& AravisLayer() {
    static std::unique_ptr<ITransportLayer> layer;
    return layer;
}

// Made only when "IIDC" is enabled.
std::unique_ptr<ITransportLayer>& IidcLayer() {
    static std::unique_ptr<ITransportLayer> layer;
    return layer;
}

// Aravis' cameras first, then the IIDC cameras; each device is made by the layer that listed it.
class EnabledLayers : public ITransportLayer {
public:
    void EnumerateDevices(DeviceInfoList& list) override {
        if (AravisLayer()) AravisLayer()->EnumerateDevices(list);
        if (IidcLayer()) IidcLayer()->EnumerateDevices(list);
    }
    // IIDC is asked first, and Aravis only when IIDC is absent or yields null; null from both
    // becomes kErrorNotFound in TlFactory::CreateDevice.
    std::unique_ptr<IDevice> CreateDevice(const DeviceInfo& info) override {
        if (IidcLayer())
            if (std::unique_ptr<IDevice> d = IidcLayer()->CreateDevice(info)) return d;
        return AravisLayer() ? AravisLayer()->CreateDevice(info) : nullptr;
    }
};

// Only spaces and tabs count as blanks; an all-blank string gives an empty one.
std::string Trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t");
    return std::string(s.substr(first, last - first + 1));
}

// Splits a comma list into its trimmed, non-empty items.
std::vector<std::string> Items(std::string_view list) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    // Runs once past the last comma so the final item is read: "a,,b" reads "a", "" (dropped) and
    // "b".
    while (pos <= list.size()) {
        const std::size_t comma = std::min(list.find(',', pos), list.size());
        std::string item = Trim(list.substr(pos, comma - pos));
        pos = comma + 1;
        if (!item.empty()) out.push_back(std::move(item));
    }
    return out;
}

// Four decimal numbers of 0..255 without leading zeros, joined by dots: nothing a resolver
// would have to look up, and nothing that reads as a broadcast or multicast group.
bool IsUnicastIpv4(const std::string& text) {
    int parts = 0, octets[4] = {};
    std::size_t pos = 0;
    while (parts < 4) {
        std::size_t end = pos;
        while (end < text.size() && end - pos < 4 && std::isdigit((unsigned char)text[end])) ++end;
        if (end == pos || end - pos > 3 || (end - pos > 1 && text[pos] == '0')) return false;
        const int v = std::stoi(text.substr(pos, end - pos));
        if (v > 255) return false;
        octets[parts++] = v;
        if (parts < 4) {
            // Each of the first three parts needs a following dot, and the fourth must end the
            // text, so "1.2.3.4." fails.
            if (end >= text.size() || text[end] != '.') return false;
            pos = end + 1;
        } else if (end != text.size()) {
            return false;
        }
    }
    return octets[0] != 0 && octets[0] < 224 && !(octets[1] == 255 && octets[2] == 255 && octets[3] == 255);
}

} // namespace

// A default-made or released handle throws kErrorNotFound here, before any node map is used.
INodeMap& FeatureHandle::Map() const {
    if (map_ == nullptr) throw CameraError("Feature '" + name_ + "' is not attached to a camera", kErrorNotFound);
    return *map_;
}

bool INodeMap::GetBoolean(std::string_view name) {
    throw CameraError("Feature '" + std::string(name) + "' not found", kErrorNotFound);
}

void INodeMap::SetBoolean(std::string_view name, bool) {
    throw CameraError("Feature '" + std::string(name) + "' not found", kErrorNotFound);
}

std::vector<std::string> ParseAddressList(std::string_view list) {
    std::vector<std::string> out;
    for (const std::string& item : Items(list)) {
        if (!IsUnicastIpv4(item)) {
            std::fprintf(stderr, "camerakit: camera address '%s' ignored: not an IPv4 unicast address\n", item.c_str());
            continue;
        }
        if (std::find(out.begin(), out.end(), item) == out.end()) out.push_back(item);
    }
    return out;
}

std::vector<std::string> ParseInterfaceList(std::string_view list) {
    static const char* const known[] = {"Fake", "USB3Vision", "GigEVision", "IIDC"};
    std::vector<std::string> out;
    for (const std::string& name : Items(list)) {
        // Matches without regard to case and stores the known spelling, so "usb3vision" and
        // "USB3VISION" become one "USB3Vision".
        const auto it = std::find_if(std::begin(known), std::end(known), [&](const char* k) {
            return name.size() == std::char_traits<char>::length(k) &&
                   std::equal(name.begin(), name.end(), k, [](char a, char b) {
                       return std::tolower((unsigned char)a) == std::tolower((unsigned char)b);
                   });
        });
        if (it == std::end(known)) {
            std::fprintf(stderr, "camerakit: unknown camera interface '%s' ignored\n", name.c_str());
            continue;
        }
        if (std::find(out.begin(), out.end(), *it) == out.end()) out.emplace_back(*it);
    }
    return out;
}

void Initialize() {
    if (g_initialized) return;
    g_interfaces = ParseInterfaceList(ReadInterfaceSetting());
    g_addresses = ParseAddressList(ReadAddressSetting());
    // A false result here (no simulated camera file) does not stop start-up.
    InitializeAravis(g_interfaces);
    AravisLayer() = MakeAravisTransportLayer(g_interfaces, g_addresses);
    if (std::find(g_interfaces.begin(), g_interfaces.end(), "IIDC") != g_interfaces.end())
        IidcLayer() = MakeIidcTransportLayer(LibraryDc1394Calls());
    // Returns false, leaving udev unwatched, when Initialize runs off the notifier's thread.
    DeviceChangeNotifier::Instance()->StartUdevMonitor();
    g_initialized = true;
}

void Terminate() {
    if (!g_initialized) return;
    // Devices go first, while the layers and Aravis that made them still exist.
    TlFactory::GetInstance().DestroyAllDevices();
    DeviceChangeNotifier::Instance()->StopUdevMonitor();
    IidcLayer().reset();
    AravisLayer().reset();
    TerminateAravis();
    g_initialized = false;
}

std::vector<std::string> EnabledInterfaces() { return g_interfaces; }

std::vector<std::string> CameraAddresses() { return g_addresses; }

TlFactory& TlFactory::GetInstance() {
    static TlFactory factory;
    return factory;
}

// After Terminate, the next factory call initializes again.
ITransportLayer& TlFactory::Layer() {
    if (override_ != nullptr) return *override_;
    Initialize();
    static EnabledLayers layers;
    return layers;
}

int TlFactory::EnumerateDevices(DeviceInfoList& list) {
    // Cleared because the layers only append.
    list.clear();
    Layer().EnumerateDevices(list);
    return int(list.size());
}

IDevice* TlFactory::CreateDevice(const DeviceInfo& info) {
    DeviceInfo chosen = info;
    if (info.IsEmpty()) {
        // No name: the only camera connected.
        DeviceInfoList list;
        Layer().EnumerateDevices(list);
        if (list.empty()) throw CameraError("CreateDevice: no camera is connected", kErrorNotFound);
        if (list.size() > 1) throw CameraError("CreateDevice: several cameras are connected; name one", kErrorNotFound);
        chosen = list.front();
    }
    std::unique_ptr<IDevice> device = Layer().CreateDevice(chosen);
    if (!device) throw CameraError("CreateDevice: no camera '" + chosen.GetFullName() + "'", kErrorNotFound);
    devices_.push_back(std::move(device));
    return devices_.back().get();
}

void TlFactory::DestroyDevice(IDevice* device) {
    if (device == nullptr) return;
    const auto it = std::find_if(devices_.begin(), devices_.end(), [&](const auto& d) { return d.get() == device; });
    if (it == devices_.end())
        throw CameraError("DestroyDevice: the device was not made by this factory", kErrorNotFound);
    // Removed from devices_ before Close, so a Close that throws still leaves the device unlisted
    // and freed as d leaves scope.
    std::unique_ptr<IDevice> d = std::move(*it);
    devices_.erase(it);
    if (d->IsOpen()) d->Close();
}

void TlFactory::SetTransportLayerOverride(ITransportLayer* layer) { override_ = layer; }

// Works from the back, and each device is closed before it is freed.
void TlFactory::DestroyAllDevices() {
    while (!devices_.empty()) DestroyDevice(devices_.back().get());
}

} // namespace camerakit
