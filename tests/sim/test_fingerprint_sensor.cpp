// SPDX-License-Identifier: Apache-2.0
// The virtual sensor: templates and images derived from a finger's identity (decoding, variation,
// other sizes), image records over the wire in the three formats of parameter 0x6C, the demo
// finger policy, and the store in the control channel and in fpm-sim.
#include <algorithm>
#include <set>

#include "tests/sim/fingerprint_host.hpp"

using namespace simtest;
using fpmsim::ModuleConfig;
namespace sensor = fpmsim::sensor;

namespace {

TEST(Sensor, TemplatesDecodeToTheirFinger) {
    // Includes both ends of the 32-bit range, so finger 0 is an identity like the others and not a
    // mark for "none".
    for (std::uint32_t finger : {0u, 1u, 77u, 0xFFFFFFFFu}) {
        for (std::size_t size : {256u, 384u, 1016u}) {
            const Bytes t = sensor::make_template(finger, 3, size);
            ASSERT_EQ(t.size(), size);
            const auto info = sensor::decode_template(t);
            ASSERT_TRUE(info.has_value()) << finger << " " << size;
            EXPECT_EQ(info->finger, finger);
            EXPECT_EQ(info->scan, 3u);
            // Quality follows from finger and scan number alone, so a template's quality can be
            // computed again without storing it.
            EXPECT_EQ(info->quality, sensor::quality(finger, 3));
            // The first 200 bytes are enough, even of a 1016-byte template. This is what lets a
            // host send a shortened template and still get a match.
            EXPECT_EQ(sensor::decode_template(slice(t, 0, 200))->finger, finger) << "cut short";
        }
    }
    // Tests compare stored and received templates byte by byte, which works because the same
    // finger, scan and size give the same bytes.
    EXPECT_EQ(sensor::make_template(5, 0, 384), sensor::make_template(5, 0, 384)) << "deterministic";
    EXPECT_NE(sensor::make_template(5, 1, 384), sensor::make_template(5, 2, 384)) << "scans vary";
    EXPECT_NE(sensor::make_template(5, 1, 384), sensor::make_template(6, 1, 384));
}

TEST(Sensor, OtherBytesDoNotDecode) {
    Bytes t = sensor::make_template(9, 1, 384);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> spoil;
    } cases[] = {
        {"marker", [](Bytes& b) { b[0] = 'X'; }},
        {"finger without its check", [](Bytes& b) { b[4] ^= 1; }},
        {"a quarter of the body",
         [](Bytes& b) {
             for (std::size_t i = 16; i < b.size(); i += 4) b[i] ^= 0x55;
         }},
        {"too short", [](Bytes& b) { b.resize(20); }},
        {"zeros", [](Bytes& b) { std::fill(b.begin(), b.end(), 0); }},
    };
    for (const auto& c : cases) {
        Bytes b = t;
        c.spoil(b);
        EXPECT_FALSE(sensor::decode_template(b).has_value()) << c.name;
    }
    // A few changed bytes are a worse scan of the same finger, not another one.
    for (std::size_t i = 16; i < 40; ++i) t[i] ^= 0xFF;
    EXPECT_EQ(sensor::decode_template(t)->finger, 9u);
}

TEST(Sensor, ResizedTemplatesKeepTheirFinger) {
    const Bytes t = sensor::make_template(21, 4, 384);
    // A template that decodes can grow to another size and keep its identity.
    const Bytes big = sensor::resize_template(t, 1016);
    ASSERT_EQ(big.size(), 1016u);
    EXPECT_EQ(sensor::decode_template(big)->finger, 21u);
    // Asking for the size it already has returns the same bytes.
    EXPECT_EQ(sensor::resize_template(t, 384), t);
    const Bytes foreign(300, 7);
    // Bytes that do not decode cannot be rebuilt for a finger. They are kept as they are and
    // filled with zeros: 300 bytes of content and 84 of padding make 384.
    const Bytes f = sensor::resize_template(foreign, 384);
    EXPECT_EQ(slice(f, 0, 300), foreign);
    EXPECT_EQ(slice(f, 300, 84), Bytes(84, 0));
}

// The identity strip survives every pixel format and the host's expansion back to grey.
TEST(Sensor, ImagesDecodeInEveryFormat) {
    using F = sensor::ImageFormat;
    const std::size_t n = sensor::kImageWidth * sensor::kImageHeight;
    for (std::uint32_t finger : {1u, 4242u, 0xFFFFFFF0u}) {
        const Bytes grey = sensor::render_grey(finger, 7);
        ASSERT_EQ(grey.size(), n);
        EXPECT_EQ(sensor::decode_image(grey), finger);
        for (F f : {F::Grey, F::Binary, F::Grey4}) {
            const Bytes packed = sensor::pack_pixels(grey, f);
            EXPECT_EQ(sensor::decode_image(packed), finger) << "packed, format " << int(f);
            EXPECT_EQ(sensor::decode_image(sensor::unpack_pixels(packed, f, n)), finger)
                << "expanded, format " << int(f);
            const Bytes record = sensor::image_record(finger, 7, f);
            EXPECT_EQ(sensor::decode_image(record), finger) << "record, format " << int(f);
        }
    }
    EXPECT_FALSE(sensor::decode_image(Bytes(n, 255)).has_value());
    EXPECT_FALSE(sensor::decode_image(Bytes(n, 0)).has_value());
    EXPECT_FALSE(sensor::decode_image(Bytes(50, 255)).has_value());
}

// Ridges: along the middle row or the middle column (whichever runs across them) the grey level
// crosses from dark to light again and again; two fingers (or two scans of one) differ.
TEST(Sensor, ImagesHaveRidges) {
    const std::uint32_t w = sensor::kImageWidth, h = sensor::kImageHeight;
    for (std::uint32_t finger = 1; finger <= 12; ++finger) {
        const Bytes g = sensor::render_grey(finger, 1);
        int across = 0, down = 0;
        const std::size_t row = (h / 2) * w;
        for (std::uint32_t x = w / 4; x + 1 < 3 * w / 4; ++x) across += (g[row + x] < 128) != (g[row + x + 1] < 128);
        for (std::uint32_t y = h / 4; y + 1 < 3 * h / 4; ++y)
            down += (g[y * w + w / 2] < 128) != (g[(y + 1) * w + w / 2] < 128);
        EXPECT_GT(std::max(across, down), 20) << finger;
        EXPECT_EQ(g[(h - 1) * w + 0], 255) << "white outside the print";
        const std::size_t dark = static_cast<std::size_t>(
            std::count_if(g.begin(), g.end(), [](std::uint8_t p) { return p < 100; }));
        EXPECT_GT(dark, g.size() / 8);
        EXPECT_LT(dark, g.size() / 2);
    }
    EXPECT_NE(sensor::render_grey(1, 1), sensor::render_grey(2, 1));
    EXPECT_NE(sensor::render_grey(1, 1), sensor::render_grey(1, 2));
}

struct FormatCase {
    const char* name;
    // Value written to parameter 0x6C. The format number in the record header is a different one:
    // 0x30 gives 0, 0x31 gives 1 and 0x32 gives 2.
    std::uint32_t parameter;
    // Expected header fields. area_size is 0 except in the 4-bit format, where it packs the width
    // into the low half and the height into the high half.
    std::uint32_t format, data_size, area_size;
};
// Cases print by name (in test names and failure messages), not as raw bytes.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class ImageFormats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(ImageFormats, ScanAndReadImage) {
    const FormatCase& c = GetParam();
    const std::uint32_t w = sensor::kImageWidth, hgt = sensor::kImageHeight;
    FingerprintHost h;
    h.sim->enroll(0, 3, 31);
    h.set(0x6C, c.parameter);
    // The last image exists only after a scan. This must come before the finger is presented, or
    // there would be one to read.
    EXPECT_EQ(h.ask(0x84, 0, 4096).flag, 0x69) << "no scan since power-up";

    h.finger(31);
    h.link->write(packet(0x83, 0, 4096));
    EXPECT_EQ(h.next().flag, 0x62);
    Answer a = h.next();
    ASSERT_EQ(a.flag, 0x61);
    // Header plus pixels: 87,068 bytes for grey, 10,908 for binary and 43,548 for 4-bit.
    ASSERT_EQ(a.size, 28 + c.data_size);
    EXPECT_LE(a.size, 524288u);
    const Bytes record = h.receive_packets(0x83, a.size);
    ASSERT_EQ(record.size(), a.size);
    // The header is a row of 32-bit fields: width at 0, height at 4, area size at 12, format at 16
    // and pixel bytes at 20. The pixels start at 28.
    EXPECT_EQ(get32(record, 0), w);
    EXPECT_EQ(get32(record, 4), hgt);
    EXPECT_EQ(get32(record, 8), 0u);
    EXPECT_EQ(get32(record, 12), c.area_size);
    EXPECT_EQ(get32(record, 16), c.format);
    EXPECT_EQ(get32(record, 20), c.data_size);
    const Bytes pixels = slice(record, 28, c.data_size);
    const auto f = static_cast<sensor::ImageFormat>(c.format);
    // Expands the pixels to one byte each, as the identification further down needs them: the host
    // sends grey whatever format it received.
    const Bytes grey = sensor::unpack_pixels(pixels, f, std::size_t{w} * hgt);
    EXPECT_EQ(sensor::decode_image(grey), 31u);
    h.expect_idle();

    // Reading the image of the last scan gives the same picture, also as a raw block.
    a = h.ask(0x84, 0, 4096);
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(h.receive_packets(0x84, a.size), record);
    // The older command sends the same record, header included, as one raw block instead of data
    // packets.
    a = h.ask(0x20);
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(h.receive_block(a.size), record);
    h.expect_idle();

    // The host identifies with the picture it got (as grey pixels); that picture's finger is then
    // the one of the module's last image.
    h.sim->enroll(0, 4, 41);
    h.finger(41);
    h.link->write(packet(0x11));
    EXPECT_EQ(h.next().flag, 0x62);
    EXPECT_EQ(h.next().param, 4u);
    a = h.ask(0x81, 0, static_cast<std::uint32_t>(grey.size()));
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_TRUE(h.send_packets(0x81, grey, 4096));
    EXPECT_EQ(h.next().flag, 0x62);
    a = h.next();
    EXPECT_EQ(a.flag, 0x61);
    // User 3 owns finger 31, so the match came from the picture and not from finger 41, which was
    // scanned just before.
    EXPECT_EQ(a.param, 3u);
    a = h.ask(0x84, 0, 4096);
    ASSERT_EQ(a.flag, 0x61);
    EXPECT_EQ(sensor::decode_image(h.receive_packets(0x84, a.size)), 31u);
    h.expect_idle();
}

// The same test runs once per format. In the last case the area size is 320 * 65,536 + 272 =
// 20,971,792, as the shift binds before the OR.
INSTANTIATE_TEST_SUITE_P(Sim, ImageFormats,
                         ::testing::Values(FormatCase{"grey", 0x30, 0, 272 * 320, 0},
                                           FormatCase{"binary", 0x31, 1, 272 * 320 / 8, 0},
                                           FormatCase{"grey4", 0x32, 2, 272 * 320 / 2, 272 | 320u << 16}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(Images, OlderScanImageAndSmallDataPackets) {
    ModuleConfig c;
    // Older firmware has no data packets for images: 0x83 and 0x84 are refused, and 0x15 scans and
    // sends the record as a raw block.
    c.extended_data = false;
    FingerprintHost h(c);
    EXPECT_EQ(h.ask(0x83, 0, 4096).flag, 0x75);
    EXPECT_EQ(h.ask(0x84, 0, 4096).flag, 0x75);
    h.finger(8);
    h.link->write(packet(0x15));
    EXPECT_EQ(h.next().flag, 0x62);
    const Answer a = h.next();
    ASSERT_EQ(a.flag, 0x61);
    const Bytes record = h.receive_block(a.size);
    EXPECT_EQ(sensor::decode_image(record), 8u);
    h.expect_idle();

    FingerprintHost n;
    n.finger(8);
    n.link->write(packet(0x83, 0, 256));
    EXPECT_EQ(n.next().flag, 0x62);
    const Answer b = n.next();
    std::size_t packets = 0;
    EXPECT_EQ(n.receive_packets(0x83, b.size, &packets).size(), b.size);
    // Rounded up, as the last packet may be short: a grey record of 87,068 bytes would take 340
    // full packets and one of 28 bytes, 341 in all.
    EXPECT_EQ(packets, (b.size + 255) / 256);
}

// The demo policy: fresh fingers for enrolments, enrolled ones for identification, the user's own
// for verification, an administrator's where one must approve.
TEST(Demo, PolicyChoosesFingersByCommand) {
    ModuleConfig c;
    // The users made at start have the fingers 1 to 3, equal to their IDs. A finger above 3 is
    // therefore a new one.
    c.users = 3;
    c.data_timeout_ms = 400;
    fpmsim::SimulatorOptions o;
    o.modules = {c};
    o.pty = false;
    o.finger_policy.kind = fpmsim::FingerPolicy::Kind::Demo;
    o.finger_policy.delay_ms = 10;
    fpmsim::Simulator sim(o);
    TcpLink host(sim.tcp_port());
    // Reads on past any number of 0x62 answers, since the policy puts the finger down by itself
    // and the test does not know when.
    auto final_answer = [&](const Bytes& request) {
        host.write(request);
        Answer a;
        do a = host.expect(false);
        while (a.flag == 0x62);
        return a;
    };
    // Default enrol mode: two templates of one fresh finger, with the intermediate answer.
    host.write(packet(0x05, 0, 0, 0x79));
    std::vector<std::uint8_t> flags;
    for (int i = 0; i < 4; ++i) flags.push_back(host.expect(false).flag);
    // Two scans, each with 0x62 for the finger and 0x61 for the template. The first 0x61 is the
    // intermediate answer and does not end the command.
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{0x62, 0x61, 0x62, 0x61}));
    // A named copy, because u4 points into it and is used for several lines. The new user gets ID
    // 4, the next after 1 to 3.
    const fpmsim::Store s = sim.store(0);
    const fpmsim::User* u4 = s.find(4);
    ASSERT_NE(u4, nullptr);
    ASSERT_EQ(u4->template_count(), 2u);
    EXPECT_EQ(u4->slots[0]->finger, u4->slots[1]->finger);
    EXPECT_GT(*u4->slots[0]->finger, 3u) << "a finger not enrolled before";

    std::set<std::uint32_t> identified;
    // Eight identifications for four users are enough for two full rounds, so each user turns up
    // even if the turn does not begin with user 1.
    for (int i = 0; i < 8; ++i) {
        const Answer a = final_answer(packet(0x11));
        EXPECT_EQ(a.flag, 0x61);
        identified.insert(a.param);
    }
    EXPECT_EQ(identified, (std::set<std::uint32_t>{1, 2, 3, 4})) << "enrolled fingers in turn";
    for (std::uint32_t u = 1; u <= 4; ++u) {
        EXPECT_EQ(final_answer(packet(0x08, u)).flag, 0x61) << u;
    }

    // 0x70: user 1, the administrator, approves; a fresh finger is enrolled.
    host.write(packet(0x70, 0, 0, 0x79));
    flags.clear();
    Answer e;
    for (int i = 0; i < 6; ++i) {
        e = host.expect(false);
        flags.push_back(e.flag);
        if (e.flag == 0x74) {
            // 0x74 reports the approval and carries the administrator's ID, not that of the user
            // being enrolled.
            EXPECT_EQ(e.param, 1u);
        }
    }
    // The first pair is the administrator's scan and its approval. The two pairs after it are the
    // enrolment, as in the default mode above.
    EXPECT_EQ(flags, (std::vector<std::uint8_t>{0x62, 0x74, 0x62, 0x61, 0x62, 0x61}));
    EXPECT_EQ(e.param, 5u);
    EXPECT_EQ(sim.state(0).users, 5u);
}

TEST(Demo, ControlCommandsOfTheStore) {
    fpmsim::SimulatorOptions o;
    o.pty = false;
    fpmsim::Simulator sim(o);
    // The arguments are module, user, finger and number of templates. The number is 1 when left
    // out.
    EXPECT_EQ(sim.control("enroll 0 7 70 2"), "ok\n");
    EXPECT_EQ(sim.control("enroll 0 9 90"), "ok\n");
    // User 7 holds two templates and nine more would make eleven, over the limit of ten. The whole
    // command is refused: the listing below still shows two.
    EXPECT_EQ(sim.control("enroll 0 7 71 9"), "error: the user holds ten templates\n");
    EXPECT_EQ(sim.control("enroll 0 0 5"), "error: user ID 0 is not a user\n");
    EXPECT_EQ(sim.control("enroll 0 5"), "error: missing finger\n");
    // Fingers are listed as slot:finger, so "1:70" is finger 70 in slot 1. Three templates leave
    // 1,997 of 2,000 free.
    EXPECT_EQ(sim.control("users 0"),
              "user 7: templates=2 fingers=0:70,1:70 admin=0 security=0 auth=0 limit=0 entrances=0\n"
              "user 9: templates=1 fingers=0:90 admin=0 security=0 auth=0 limit=0 entrances=0\n"
              "store: users=2 templates=3 capacity=2000 free=1997 blacklist=none\n"
              "ok\n");
    EXPECT_EQ(sim.control("delete 0 7"), "ok\n");
    // Deleting twice is an error the second time, so a caller notices a wrong ID.
    EXPECT_EQ(sim.control("delete 0 7"), "error: no user 7\n");
    EXPECT_EQ(sim.control("policy demo 50"), "ok\n");
    EXPECT_NE(sim.control("list").find("policy=demo"), std::string::npos);
    EXPECT_EQ(sim.control("delete 0 all"), "ok\n");
    EXPECT_EQ(sim.control("users 0"), "store: users=0 templates=0 capacity=2000 free=2000 blacklist=none\nok\n");
    EXPECT_EQ(sim.control("users 3"), "error: no module 3 (the line has 1)\n");
    // The same mistakes that the control channel answers with an error line throw when made
    // through the C++ interface.
    EXPECT_THROW(sim.enroll(0, 0, 1), std::invalid_argument);
    EXPECT_THROW(sim.enroll(0, 1, 1, 11), std::invalid_argument);
    EXPECT_NE(sim.control("help").find("enroll M ID FINGER [N]"), std::string::npos);
}

TEST(Demo, FpmSimStartsWithUsers) {
    SimProcess p({"--port", "0", "--no-pty", "--users", "25", "--control-stdin", "-m", "net=1,capacity=100", "-m",
                  "net=1,id=2,users=2,legacy"},
                 /*with_stdin=*/true);
    const auto info = p.startup();
    ASSERT_TRUE(info.count("tcp port"));
    p.write_stdin("list\n");
    std::string list;
    while (auto l = p.line()) {
        list += *l + "\n";
        if (*l == "ok" || l->rfind("error", 0) == 0) break;
    }
    EXPECT_NE(list.find("policy=demo"), std::string::npos) << list;
    p.write_stdin("users 0\n");
    std::string last;
    while (auto l = p.line()) {
        if (*l == "ok" || l->rfind("error", 0) == 0) break;
        last = *l;
    }
    EXPECT_EQ(last, "store: users=25 templates=25 capacity=100 free=75 blacklist=none");
    p.write_stdin("users 1\n");
    while (auto l = p.line()) {
        if (*l == "ok" || l->rfind("error", 0) == 0) break;
        last = *l;
    }
    EXPECT_EQ(last, "store: users=2 templates=2 capacity=2000 free=1998 blacklist=none");
    TcpLink host(static_cast<std::uint16_t>(std::stoi(info.at("tcp port"))));
    EXPECT_EQ(host.ask(npacket(1, 0x03, 0, 0, 0x73), true).size, 25u);
    EXPECT_EQ(host.ask(npacket(2, 0x86, 0, 4096), true).flag, 0x75);
    EXPECT_EQ(p.stop(), 0);
}

}  // namespace
