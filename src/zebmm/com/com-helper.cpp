#include "zebmm/com/com-helper.h"

#include "zebmm/com/com-helper-manager.h"

namespace zebmm::com {

ComHelperBase::ComHelperBase() : m_threadId(GetCurrentThreadId()) {}

void ComHelperBase::Register()
{
    m_manager = ComHelperManager::Current();
    if (!m_manager)
        return;
    m_thread = m_manager->RegisterComObject(this);
    m_registered = true;
}

ComHelperBase::~ComHelperBase()
{
    if (m_manager)
        m_manager->UnregisterComObject(this, m_registered);
}

} // namespace zebmm::com
