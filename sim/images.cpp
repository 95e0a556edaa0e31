// SPDX-License-Identifier: Apache-2.0
// Fingerprint images: scanning one (0x83 over data packets, 0x15 as a raw block) and reading the
// image of the last scan (0x84, 0x20). Records are a 28-byte header and the pixels in the format of
// parameter 0x6C (grey, binary or 4-bit grey), kImageWidth x kImageHeight pixels.
#include "sim/fingerprint.h"

namespace fpmsim {
namespace {

using namespace wire::result;
using fp::Scan;
using fp::Want;

void send_record(Exchange& x, const Bytes& record, bool packets) {
    x.answer(kSuccess, 0, static_cast<std::uint32_t>(record.size()));
    if (packets) x.send_data_packets(record, fp::chunk_size(x.size(), record.size()), [](Exchange&, bool) {});
    else x.send_raw_block(record);
}

// 0x83 (size = chunk size) and 0x15: scans a finger (0x62 when parameter 0x75 is on), then 0x61 with
// the record's length in size and the record.
void scan_image(Exchange& x) {
    fp::scan_finger(x, Want::Enrolled, 0, [](Exchange& x, const Scan& s) {
        const Bytes record = sensor::image_record(s.finger, s.scan, fp::image_format(x.module()));
        send_record(x, record, x.command() == fp::cmd::kScanImageX);
    });
}

// 0x84 (size = chunk size) and 0x20: the image of the last finger scanned since power-up, in the
// format in force now; 0x69 when there was none.
void read_image(Exchange& x) {
    const auto& last = x.module().scan_state().last;
    if (!last) return x.answer(kNotFound);
    const Bytes record = sensor::image_record(last->finger, last->scan, fp::image_format(x.module()));
    send_record(x, record, x.command() == fp::cmd::kReadImageX);
}

}  // namespace

void add_image_commands(Registry& r) {
    r.add(fp::cmd::kScanImageX, scan_image);
    r.add(fp::cmd::kScanImage, scan_image);
    r.add(fp::cmd::kReadImageX, read_image);
    r.add(fp::cmd::kReadImage, read_image);
}

}  // namespace fpmsim
