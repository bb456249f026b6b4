#pragma once
// The gate of one sequence pair: a stock whose two files have exactly the stamps remembered
// from when the pair was last found in step is passed over; the stamps of every stock found in
// step now are kept for the next run, when they can vouch for their files.
#include <vector>

#include "convert/job.h"
#include "sync/state.h"

namespace syncplan {

// Whether a remembered record lets a stock with these stamps now pass over unread.
[[nodiscard]] bool mayPassOver(const StockRecord& remembered, const std::optional<FileStamp>& tdx,
                               const std::optional<FileStamp>& dzh);

class PairGate final : public convert::StockGate {
public:
    // `clock` gives the time of each look (nowNs unless a test sets another).
    explicit PairGate(const PairState* remembered, std::int64_t (*clock)() = nowNs)
        : m_remembered(remembered), m_clock(clock), m_listings(clock), m_stamper(m_listings) {}

    void begin(const std::vector<std::string>& keys) override;
    bool passOver(std::size_t index, const std::string& tdxPath, const std::string& dzhPath,
                  bool asSpelled) override;
    void passOverAsSpelled(std::vector<FirstLook>& looks) override;
    void inStep(std::size_t index) override;

    // What the next run may rely on: the stocks passed over (their records as remembered) and
    // those found in step whose stamps vouch for their files.
    [[nodiscard]] PairState result() const;

private:
    struct Look {
        std::int64_t atNs = 0;
        std::optional<FileStamp> tdx, dzh;
        bool passed = false, inStep = false;
    };
    bool lookAt(FolderStamper& stamper, std::size_t index, const std::string& tdxPath,
              const std::string& dzhPath, bool asSpelled);

    const PairState* m_remembered;  // only read while stocks are looked at
    std::int64_t (*m_clock)();
    FolderListings m_listings;  // the pair's folders, each listed once for all the looks of the run
    FolderStamper m_stamper;  // the run's own thread's
    std::vector<std::string> m_keys;
    std::vector<Look> m_looks;  // each written by one reading thread, read after its task ended
};

}  // namespace syncplan
