/*
 * Brings one stock's two files into a StockStep and works out what the merge adds. readStock loads
 * the Tongdaxin side and leaves the Dazhihui side and the merge to rereadDzh, so a first read and
 * a later reread go the same way. A failed read stays in the step's `tdx` or `dzh` and leaves
 * `added` empty, so no image is built.
 */
#include "convert/stock_step.h"

#include "codec/text.h"

namespace convert {

std::expected<std::optional<std::string>, io::Error> readSequenceFileIfAny(io::FileSystem& fs,
                                                                           const std::string& path) {
    auto bytes = fs.readAllAtMost(path, kMaxSequenceFileBytes);
    if (bytes) return std::optional<std::string>(std::move(*bytes));
    const io::ErrorCode c = bytes.error().code;
    if (c == io::ErrorCode::NotFound || c == io::ErrorCode::PathNotFound || c == io::ErrorCode::IsDirectory)
        return std::optional<std::string>();
    return std::unexpected(bytes.error());
}

std::expected<TdxSequenceList, io::Error> readTdxSequence(io::FileSystem& fs, const std::string& path,
                                                          std::string_view key) {
    TdxSequenceList list{std::string(key), {}};
    auto bytes = readSequenceFileIfAny(fs, path);
    if (!bytes) return std::unexpected(bytes.error());
    if (*bytes) list.fileBytes = std::move(**bytes);
    return list;
}

std::expected<dzh::DzhSequenceList, io::Error> readDzhSequence(io::FileSystem& fs, const std::string& path,
                                                               std::string_view code, bool* existed) {
    auto bytes = readSequenceFileIfAny(fs, path);
    if (!bytes) return std::unexpected(bytes.error());
    // Not reached when the read fails: the caller's flag then keeps its earlier value.
    if (existed) *existed = bytes->has_value();
    if (!*bytes) return dzh::DzhSequenceList{std::string(code), {}, 0, {}};
    return dzh::parseSequenceFile(code, std::move(**bytes));
}

void rereadDzh(io::FileSystem& fs, StockStep& step) {
    step.dzh = readDzhSequence(fs, step.dzhPath, step.code, &step.replacing);
    // The earlier merge's results go first: if either side failed to read, `added` must stay
    // empty.
    step.added.reset();
    step.image.reset();
    step.seenByGate = false;
    if (step.tdx && step.dzh) step.added = dzh::MergeNewTdxRecords(step.tdx->records(), *step.dzh);
}

void readStock(io::FileSystem& fs, StockStep& step, bool buildImage) {
    if (step.passedOver) return;
    step.tdx = readTdxSequence(fs, step.tdxPath, step.key);
    // rereadDzh clears this flag, since the gate's look is out of date for a reread; here the look
    // came just before, so it is put back.
    const bool seen = step.seenByGate;
    rereadDzh(fs, step);
    step.seenByGate = seen;
    // An image too large to be read again is never built: the run refuses to write it.
    if (buildImage && step.added.value_or(0) > 0 && dzh::sequenceImageSize(*step.dzh) <= kMaxSequenceFileBytes)
        step.image = dzh::BuildDzhSequenceImage(*step.dzh);
}

}  // namespace convert
