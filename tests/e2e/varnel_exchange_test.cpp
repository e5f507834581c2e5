// varnel's LAS and PLY exports: refused before any export when the EPSG code
// is unknown, and a merged LAS file that cannot be written ends the run.
#include "tests/support/run_program.h"

namespace {

const char kDatabase[] = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
                         "481000,5001000,5,0,0,0,481000,5001000,5,0,0.01,0.01,0.02,0,1,1,A\n";

// A survey of one scan whose point file holds two records of 16 bytes. The program is linked into
// the folder because it reads the ipcreg.txt beside its own path.
struct VarnelExchange : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
        spit(dir / "scans.csv", kDatabase);
        spit(dir / "scans_001_001_A.bov", std::string(32, '\0'));
    }
    // The menu gets the mode, and the two empty lines answer the pauses before and after the work.
    ProgramRun run(int mode) {
        return runProgram(VARNEL_EXE, {"scans.csv"}, std::to_string(mode) + "\n\n\n", dir,
                          (dir / "varnel").string());
    }
};

} // namespace

TEST_F(VarnelExchange, AnUnknownEpsgCodeIsRefusedBeforeAnyExport) {
    spit(dir / "ipcreg.txt", "LASEXPORT 1\nEPSG 999999\n");
    // Run mode 4 would leave the text file and run mode 7 the merged cloud, so each of the two
    // checks below has a mode that could break it.
    for (int mode : {4, 7}) {
        const ProgramRun r = run(mode);
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_NE(r.out.find("EPSG 999999 is no coordinate reference system that PROJ knows: check "
                             "the code, or set EPSG 0 for none. No export is written.\n"),
                  std::string::npos)
            << r.out;
        EXPECT_FALSE(fs::exists(dir / "scans_001_001_A_adj.txt"));
        EXPECT_FALSE(fs::exists(dir / "scans_001_001_AALL.bov"));
    }
}

TEST_F(VarnelExchange, AMergedLasFileThatCannotBeWrittenEndsTheRun) {
    // A code that PROJ knows takes the run past the EPSG check, so that it fails at the merged
    // file instead.
    spit(dir / "ipcreg.txt", "LASEXPORT 1\nEPSG 32633\n");
    fs::create_symlink("/dev/full", dir / "scans_001_001_AALL.las");
    const ProgramRun r = run(7);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unable to write file: scans_001_001_AALL.las\n"), std::string::npos)
        << r.out;
}
