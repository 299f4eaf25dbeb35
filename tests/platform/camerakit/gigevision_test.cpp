// GigE Vision cameras are reached by their addresses alone: the kit never lets Aravis list the
// GigE Vision interface (its listing broadcasts), and only plain IPv4 unicast addresses are
// asked.
#include "platform/camerakit/aravisbackend.h"
#include "platform/camerakit/camerakit.h"

#include <gtest/gtest.h>

using namespace camerakit;

TEST(GigEVision, NamedInterfacesButNeverAravisOwnGigEVisionListing) {
    const std::vector<std::string> all = ParseInterfaceList("Fake,USB3Vision,GigEVision");
    EXPECT_TRUE(AravisListsInterface(all, "Fake"));
    EXPECT_TRUE(AravisListsInterface(all, "USB3Vision"));
    EXPECT_FALSE(AravisListsInterface(all, "GigEVision"));
    EXPECT_FALSE(AravisListsInterface({"GigEVision"}, "GigEVision"));
    EXPECT_FALSE(AravisListsInterface({"Fake"}, "USB3Vision"));
}

TEST(GigEVision, AddressListKeepsUnicastIpv4AddressesOnly) {
    struct Case {
        const char* text;
        std::vector<std::string> expect;
    };
    const Case cases[] = {
        {"127.0.0.1", {"127.0.0.1"}},
        {" 192.168.1.20 , 10.0.0.7,192.168.1.20", {"192.168.1.20", "10.0.0.7"}},
        // Broadcast, multicast, the unspecified address, names to look up and malformed text.
        {"255.255.255.255,239.1.2.3,0.0.0.0,camera.local,1.2.3,1.2.3.4.5,01.2.3.4,256.1.1.1,1.2.3.4x,-1.2.3.4", {}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseAddressList(c.text), c.expect) << c.text;
}
