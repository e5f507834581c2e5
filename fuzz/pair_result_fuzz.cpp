// A pair job's result file. The input is given its check line, so that the
// fields behind the check are what is fuzzed; whatever reads back must
// format to the same bytes.
#include <cstdlib>
#include <string>

#include "varnel/app/pair_result_file.h"

using namespace varnel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string body(reinterpret_cast<const char *>(data), size);
    const std::string text = body + "check " + sha256Hex(body) + "\n";
    PairResultStamp stamp;
    PairOutput output;
    if (!parsePairResult(text, stamp, output))
        return 0;
    if (formatPairResult(stamp, output) != text)
        abort(); // a file that reads was written by formatPairResult
    return 0;
}
