#include "varnel/app/run_plan.h"

#include <algorithm>

#include "varnel/app/run_menu.h"
#include "varnel/setup/settings_file.h"

namespace varnel {

// One piece of a mode list as a run mode, or -1 when it is not digits alone;
// a piece of more than three digits is no run mode either way.
static int32_t modeOfPiece(const std::string &piece) {
    // The length limit also keeps the sum below from overflowing. Leading zeros are accepted, so
    // "01" is mode 1.
    if (piece.empty() || piece.size() > 3)
        return -1;
    int32_t mode = 0;
    for (char c : piece) {
        if (c < '0' || c > '9')
            return -1;
        mode = mode * 10 + (c - '0');
    }
    return mode;
}

ModeListResult parseModeList(const std::string &text, std::vector<int32_t> &modes,
                             std::string &bad) {
    modes.clear();
    // Collected apart from modes, which therefore stays empty when the list is refused.
    std::vector<int32_t> found;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        const std::string piece =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Set before the checks, so each return below already names its piece. A trailing comma,
        // as in "1,", leaves an empty piece and ends in NotANumber.
        bad = piece;
        const int32_t mode = modeOfPiece(piece);
        if (mode < 0)
            return ModeListResult::NotANumber;
        if (mode < kRegister || mode > kRmsOfTwoDatasets)
            return ModeListResult::NoSuchMode;
        if (std::find(found.begin(), found.end(), mode) != found.end())
            return ModeListResult::Repeated;
        found.push_back(mode);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (found.size() > 1) {
        // Modes 6 and 8 are valid only alone: "1,6" is refused with bad set to "6".
        for (int32_t mode : found) {
            if (mode == kRunOneToFive || mode == kRmsOfTwoDatasets) {
                bad = std::to_string(mode);
                return ModeListResult::NotInList;
            }
        }
    }
    bad.clear();
    modes = found;
    return ModeListResult::Valid;
}

// A job number: digits alone, from 1, small enough for 32 bits.
static bool parseJobNumber(const std::string &text, uint32_t &job) {
    // Nine digits reach 999999999 at most, which fits in 32 bits.
    if (text.empty() || text.size() > 9)
        return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    job = value;
    // Zero is refused here, after job has been written, so job counts only when the result is
    // true.
    return value >= 1;
}

PairJobsResult planPairJobs(const VarnelCommand &command, const std::vector<int32_t> &modes,
                            RunPlan &plan, std::string &bad) {
    bad.clear();
    const int given =
        (command.listPairs ? 1 : 0) + (command.hasPair ? 1 : 0) + (command.hasGather ? 1 : 0);
    // A lone --into is not let through here, so that it reaches the checks below.
    if (given == 0 && !command.hasInto)
        return PairJobsResult::Valid;
    if (!command.hasMode)
        return PairJobsResult::WithoutMode;
    // The size is tested first, since modes[0] needs an entry.
    if (modes.size() != 1 || (modes[0] != kRegister && modes[0] != kEvaluateRms)) {
        bad = command.modeList;
        return PairJobsResult::NotOneMode;
    }
    if (given > 1)
        return PairJobsResult::MoreThanOne;
    if (command.hasInto && !command.hasPair)
        return PairJobsResult::IntoWithoutPair;
    if (command.hasPair && !command.hasInto)
        return PairJobsResult::PairWithoutInto;
    if (command.hasPair && !parseJobNumber(command.pairJob, plan.pairJob)) {
        bad = command.pairJob;
        return PairJobsResult::BadJobNumber;
    }
    plan.pairDir = command.hasPair ? command.intoDir : command.gatherDir;
    if ((command.hasPair || command.hasGather) && plan.pairDir.empty())
        return PairJobsResult::EmptyFolder;
    plan.pairJobs = command.listPairs ? PairJobs::List
                    : command.hasPair ? PairJobs::One
                                      : PairJobs::Gather;
    return PairJobsResult::Valid;
}

PlanResult planRun(const VarnelCommand &command, RunPlan &plan, ModeListResult &modeResult,
                   PairJobsResult &pairJobsResult, std::string &bad) {
    plan = RunPlan{};
    plan.unattended = command.hasMode;
    plan.announceSettings = command.anyOption && !command.quiet;
    plan.quiet = command.quiet;
    plan.settingsFile = command.hasSettingsFile ? command.settingsFile : std::string();
    if (command.hasMode) {
        modeResult = parseModeList(command.modeList, plan.modes, bad);
        if (modeResult != ModeListResult::Valid)
            return PlanResult::BadModeList;
    }
    if (command.quiet && !command.hasMode)
        return PlanResult::QuietWithoutMode;
    pairJobsResult = planPairJobs(command, plan.modes, plan, bad);
    if (pairJobsResult != PairJobsResult::Valid)
        return PlanResult::BadPairJobs;
    for (const std::string &assignment : command.assignments) {
        Settings scratch;
        if (applySettingAssignment(scratch, assignment) != AssignmentResult::Applied) {
            bad = assignment;
            return PlanResult::BadAssignment;
        }
    }
    plan.assignments = command.assignments;
    // Without options, a missing database is the documented restart message.
    if (command.anyOption && command.files.empty())
        return PlanResult::NoDatabase;
    if (plan.modes.size() == 1 && plan.modes[0] == kRmsOfTwoDatasets && command.files.size() < 2)
        return PlanResult::NoSecondFile;
    return PlanResult::Ready;
}

} // namespace varnel
