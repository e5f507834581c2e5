// varnel's LAS and PLY exports: refused before any export when the EPSG code
// is unknown, and a merged LAS file that cannot be written ends the run.
#include <nlohmann/json.hpp>

#include "tests/support/run_program.h"

namespace {

// The row's PID 1, BSID 1 and LID A have to agree with the name scans_001_001_A.bov that SetUp
// writes.
const char kDatabase[] = "X,Y,Z,Roll,Pitch,Yaw,GX,GY,GZ,GH,SDGX,SDGY,SDGZ,GPSCORR,PID,BSID,LID\n"
                         "481000,5001000,5,0,0,0,481000,5001000,5,0,0.01,0.01,0.02,0,1,1,A\n";

struct VarnelExchange : ScratchTest {
    void SetUp() override {
        ScratchTest::SetUp();
        fs::create_symlink(VARNEL_EXE, dir / "varnel");
        spit(dir / "scans.csv", kDatabase);
        // The bytes are built by count because a literal of zeros would end at its first null
        // byte.
        spit(dir / "scans_001_001_A.bov", std::string(32, '\0'));
    }
    // Gives the mode as input text, not with the --mode option the last test uses: for mode 4 the
    // text is "4", then two empty lines.
    ProgramRun run(int mode) {
        return runProgram(VARNEL_EXE, {"scans.csv"}, std::to_string(mode) + "\n\n\n", dir,
                          (dir / "varnel").string());
    }
};

} // namespace

TEST_F(VarnelExchange, AnUnknownEpsgCodeIsRefusedBeforeAnyExport) {
    spit(dir / "ipcreg.txt", "LASEXPORT 1\nEPSG 999999\n");
    for (int mode : {4, 7}) {
        const ProgramRun r = run(mode);
        EXPECT_EQ(r.status, 1) << mode;
        EXPECT_NE(r.out.find("EPSG 999999 is no coordinate reference system that PROJ knows: check "
                             "the code, or set EPSG 0 for none. No export is written.\n"),
                  std::string::npos)
            << r.out;
        // Neither name is a LAS file: their absence shows that the refusal also comes ahead of the
        // adjusted text and the merged BOV. Both modes share one folder, so a file left by mode 4
        // would fail the checks of mode 7 too.
        EXPECT_FALSE(fs::exists(dir / "scans_001_001_A_adj.txt"));
        EXPECT_FALSE(fs::exists(dir / "scans_001_001_AALL.bov"));
    }
}

TEST_F(VarnelExchange, AMergedLasFileThatCannotBeWrittenEndsTheRun) {
    // A code PROJ knows, so that the run gets past the refusal tested above and reaches the
    // export.
    spit(dir / "ipcreg.txt", "LASEXPORT 1\nEPSG 32633\n");
    // /dev/full can be opened, but each write to it fails as on a full disk. The link has to stand
    // under the merged file's name before the run starts.
    fs::create_symlink("/dev/full", dir / "scans_001_001_AALL.las");
    const ProgramRun r = run(7);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("Unable to write file: scans_001_001_AALL.las\n"), std::string::npos)
        << r.out;
}

// The PLY export's header and the run record name the EPSG system as PROJ
// does, with its heights' datum when it has one; EPSG 0 leaves both as they were.
TEST_F(VarnelExchange, ThePlyHeaderAndTheRunRecordNameTheCoordinateSystem) {
    // A null crs means the run record must have no "crs" key at all. For 32633 the key must be
    // there, with a verticalDatum that is null.
    const struct {
        const char *epsg;
        const char *comment; // "" for none
        nlohmann::json crs;  // null for none
    } cases[] = {
        {"5555",
         "comment crs EPSG:5555 ETRS89 / UTM zone 32N + DHHN92 height, heights Deutsches "
         "Haupthoehennetz 1992\n",
         {{"epsg", 5555},
          {"name", "ETRS89 / UTM zone 32N + DHHN92 height"},
          {"verticalDatum", "Deutsches Haupthoehennetz 1992"}}},
        {"32633",
         "comment crs EPSG:32633 WGS 84 / UTM zone 33N\n",
         {{"epsg", 32633}, {"name", "WGS 84 / UTM zone 33N"}, {"verticalDatum", nullptr}}},
        {"0", "", nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.epsg);
        spit(dir / "ipcreg.txt", std::string("PLYEXPORT 1\nEPSG ") + c.epsg + "\n");
        const ProgramRun r = runProgram(VARNEL_EXE, {"--mode", "4", "scans.csv"}, "", dir);
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string ply = slurp(dir / "scans_001_001_A_adj.ply");
        const std::string header = ply.substr(0, ply.find("end_header\n"));
        const std::string first = "comment varnel export: survey coordinates, scan PID, BOV slot "
                                  "word\n";
        ASSERT_NE(header.find(first), std::string::npos) << header;
        // Compares the whole text between the fixed comment and the vertex element, so an extra
        // line fails as well as a missing one. For EPSG 0 that text must be empty.
        EXPECT_EQ(header.substr(header.find(first) + first.size(),
                                header.find("element vertex") - header.find(first) - first.size()),
                  c.comment);
        const nlohmann::json record = nlohmann::json::parse(slurp(dir / "scans_run.json"));
        if (c.crs.is_null())
            EXPECT_FALSE(record.contains("crs")) << record.dump(2);
        else
            EXPECT_EQ(record["crs"], c.crs) << record.dump(2);
    }
}
