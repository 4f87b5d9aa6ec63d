// zebimg takes SCP and HFE files as it takes the other containers: info
// names what they held beyond the sectors, convert writes HFE and refuses
// SCP, compare finds them the same as the raw image.
#include <gtest/gtest.h>

#include "platform/floppy/hfe_image.h"
#include "platform/floppy/mfm_encoder.h"
#include "platform/floppy/scp_image.h"
#include "tests/zebimg/zebimg_rig.h"

namespace {

using namespace zebimg_rig;
using namespace platform::floppy;

// Two revolutions of every track, from our encoder, 25 ns ticks.
std::vector<uint8_t> scp_of(const Diskette& d) {
    std::vector<FluxTrack> tracks;
    for (int index = 0; index < MAX_TRACKS; ++index) {
        const Track& track = d.track(index);
        // Unformatted tracks are left out, not written empty. Each track carries its index, so
        // those after a gap keep their place.
        if (!track.formatted) continue;
        Loaded<Cells> cells = encode_mfm_track(track, cells_per_revolution(kbps_of(track.rate), rpm_of(track)));
        EXPECT_TRUE(cells.ok());
        // The last argument is the length of one cell in ticks. MFM has two cells to a bit, so 500
        // kbps gives 1e6 / 1000 = 1000 ns, or 40 ticks of 25 ns; 250 kbps gives 80.
        std::vector<uint32_t> flux = flux_of_cells(*cells.value, 1e6 / (2.0 * kbps_of(track.rate)) / 25);
        // The same flux stands for both revolutions; their number must agree with the 2 given to
        // make_scp.
        tracks.push_back({index, {flux, flux}});
    }
    return make_scp(tracks, 2);
}

TEST(FluxFiles, InfoNamesTheContainerAndWhatItHeld) {
    fat_image::ScratchDirectory dir;
    const Diskette d = dos_diskette(1440, "-n FLUXDISK");
    const fs::path scp = dir.path() / "a.scp";
    write_bytes(scp, scp_of(d));
    const fs::path hfe = dir.path() / "a.hfe";
    Loaded<std::vector<uint8_t>> hfe_bytes = save_hfe(d);
    // Must stop the test on failure, as the next line dereferences the value.
    ASSERT_TRUE(hfe_bytes.ok());
    write_bytes(hfe, *hfe_bytes.value);

    Result run = run_tool({"info", scp.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    // At 300 rpm one turn takes 60000 / 300 = 200 ms, so the two lines on speed must agree.
    for (const char* line : {"  kind: SCP\n", "  revolutions: 2\n", "  flux resolution ns: 25\n",
                             "  revolution time: 200.0 ms\n", "  rpm: 300.0\n", "  format: 1.44MB\n",
                             "  label: FLUXDISK\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
    run = run_tool({"info", hfe.string()});
    ASSERT_EQ(run.code, 0) << run.err;
    for (const char* line : {"  kind: HFE\n", "  hfe version: 1\n", "  bit rate kbps: 500\n", "  rpm: 300\n",
                             "  format: 1.44MB\n", "  label: FLUXDISK\n"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
}

TEST(FluxFiles, ConvertWritesHfeAndRefusesScp) {
    fat_image::ScratchDirectory dir;
    for (const Format& f : formats()) {
        SCOPED_TRACE(f.name);
        const Diskette d = f.make();
        const fs::path raw = dir.path() / "a.img";
        write_bytes(raw, raw_bytes(d));
        const fs::path hfe = dir.path() / "a.hfe";
        // a.hfe is still there from the format before, so --force is needed from the second pass
        // on.
        Result run = run_tool({"convert", "--force", raw.string(), hfe.string()});
        ASSERT_EQ(run.code, 0) << run.err;
        // Comparing with the raw image, not just converting, shows that the sectors survive being
        // encoded as HFE and read back.
        run = run_tool({"compare", raw.string(), hfe.string()});
        EXPECT_EQ(run.code, 0) << run.out << run.err;
    }
    // The raw image of the last format in the loop, good input in itself, so the refusal comes
    // from the target kind.
    const fs::path raw = dir.path() / "a.img";
    Result run = run_tool({"convert", "--to", "scp", raw.string(), (dir.path() / "a.scp").string()});
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.err.find("SCP files are read only"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(dir.path() / "a.scp"));
}

}  // namespace
