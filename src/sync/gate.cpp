#include "sync/gate.h"

namespace syncplan {

bool mayPassOver(const StockRecord& remembered, const std::optional<FileStamp>& tdx,
                 const std::optional<FileStamp>& dzh) {
    return tdx && dzh && *tdx == remembered.tdx && *dzh == remembered.dzh;
}

void PairGate::begin(const std::vector<std::string>& keys) {
    m_keys = keys;
    m_looks.assign(keys.size(), Look{});
}

bool PairGate::passOver(std::size_t index, const std::string& tdxPath, const std::string& dzhPath,
                        bool asSpelled) {
    return lookAt(m_stamper, index, tdxPath, dzhPath, asSpelled);
}

// Each call on a thread of its own touches only the looks of its own stocks, with a stamper of
// its own (the folders opened once per call).
void PairGate::passOverAsSpelled(std::vector<FirstLook>& looks) {
    FolderStamper stamper(m_listings);
    for (FirstLook& l : looks) l.passed = lookAt(stamper, l.index, l.tdxPath, l.dzhPath, /*asSpelled=*/true);
}

bool PairGate::lookAt(FolderStamper& stamper, std::size_t index, const std::string& tdxPath,
                    const std::string& dzhPath, bool asSpelled) {
    Look& look = m_looks[index];
    look.atNs = m_clock();
    look.tdx = stamper.stamp(tdxPath);
    look.dzh = stamper.stamp(dzhPath);
    if (!m_remembered) return false;
    const auto it = m_remembered->find(m_keys[index]);
    look.passed = it != m_remembered->end() && mayPassOver(it->second, look.tdx, look.dzh) &&
                  (!asSpelled || (look.tdx->exists && look.dzh->exists));
    return look.passed;
}

void PairGate::inStep(std::size_t index) { m_looks[index].inStep = true; }

PairState PairGate::result() const {
    PairState out;
    out.reserve(m_looks.size());
    for (std::size_t i = 0; i < m_looks.size(); ++i) {
        const Look& look = m_looks[i];
        // Passed over, or never looked at (a stop came first): as remembered.
        if (look.passed || (look.atNs == 0 && m_remembered && m_remembered->contains(m_keys[i]))) {
            out.emplace(m_keys[i], m_remembered->at(m_keys[i]));
        } else if (look.inStep && look.tdx && look.dzh && vouches(*look.tdx, look.atNs) &&
                   vouches(*look.dzh, look.atNs)) {
            out.emplace(m_keys[i], StockRecord{*look.tdx, *look.dzh});
        }
    }
    return out;
}

}  // namespace syncplan
