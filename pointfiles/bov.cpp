#include "pointfiles/bov.h"

#include "pointfiles/byte_order.h"
#include "pointfiles/files.h"
#include "pointfiles/messages.h"

namespace pointfiles {

void swapBovRecords(BovPoint *points, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        swapField(&points[i].x, 4);
        swapField(&points[i].y, 4);
        swapField(&points[i].z, 4);
        swapField(&points[i].slot, 4);
    }
}

uint32_t readBovFile(const char *path, std::vector<BovPoint> &points) {
    std::string message;
    const uint32_t count = readBovFile(path, points, message);
    fputs(message.c_str(), stderr);
    return count;
}

uint32_t readBovFile(const char *path, std::vector<BovPoint> &points, std::string &message) {
    points.clear();
    FILE *in = openInputFile(path, "rb");
    if (!in) {
        message += bovNotOpenedText(path);
        return 0;
    }
    uint64_t size = 0;
    if (!fileSize(in, size)) {
        fclose(in);
        message += bovNotOpenedText(path);
        return 0;
    }
    const uint64_t records = size / sizeof(BovPoint);
    if (records > kMaxBovRecords) {
        fclose(in);
        message += bovTooLargeText(path, records);
        return 0;
    }
    points.resize(static_cast<size_t>(records)); // one allocation at full size, one read
    const size_t got = fread(points.data(), sizeof(BovPoint), points.size(), in);
    fclose(in);
    points.resize(got); // a file that shrank under us never leaves garbage
    if (!kHostIsLittleEndian)
        swapBovRecords(points.data(), points.size());
    return static_cast<uint32_t>(got);
}

bool writeBovRecords(FILE *out, const BovPoint *points, size_t count) {
    if (count == 0) // an empty vector's data() may be null, which fwrite must not see
        return true;
    if (kHostIsLittleEndian)
        return fwrite(points, sizeof(BovPoint), count, out) == count;
    for (size_t i = 0; i < count; ++i) {
        BovPoint p = points[i];
        swapBovRecords(&p, 1);
        if (fwrite(&p, sizeof p, 1, out) != 1)
            return false;
    }
    return true;
}

bool writeOffsetHeader(FILE *out, const OffsetHeader &header) {
    OffsetHeader h = header;
    if (!kHostIsLittleEndian) {
        swapField(&h.offsetX, 8);
        swapField(&h.offsetY, 8);
        swapField(&h.offsetZ, 8);
    }
    return fwrite(&h, sizeof h, 1, out) == 1;
}

std::string bohNameFor(const std::string &bovName) {
    std::string name = bovName;
    if (!name.empty())
        name.back() = 'h';
    return name;
}

} // namespace pointfiles
