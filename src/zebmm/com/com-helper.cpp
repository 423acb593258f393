#include "zebmm/com/com-helper.h"

#include "zebmm/com/com-helper-manager.h"

namespace zebmm::com {

ComHelperBase::ComHelperBase() : m_threadId(GetCurrentThreadId()) {}

void ComHelperBase::Register()
{
    ComHelperManager* manager = ComHelperManager::Current();
    if (!manager)
        return;
    m_thread = manager->RegisterComObject(this);
    m_manager.store(manager);
    m_registered = true;
}

ComHelperBase::~ComHelperBase()
{
    if (ComHelperManager* manager = m_manager.load())
        manager->UnregisterComObject(this, m_registered);
}

} // namespace zebmm::com
