#include "blocking/rules/TodayUsage.h"

namespace vesper {

TodayUsage::TodayUsage(std::function<UsagePair()> loader) : m_loader(std::move(loader)) {}

TodayUsage::TodayUsage(UsagePair figures) : m_figures(std::move(figures)) {}

const UsagePair& TodayUsage::figures()
{
    if (!m_figures) {
        if (m_loader) {
            m_figures = m_loader();
            m_loaded = true;
        } else {
            m_figures = UsagePair{};
        }
    }
    return *m_figures;
}

} // namespace vesper
