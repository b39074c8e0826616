#include "refhost/run_loop.h"

#include <utility>

namespace refhost {

void RunLoop::Post(std::function<void()> task) {
    m_tasks.push_back(std::move(task));
}

bool RunLoop::RunOnce() {
    if (m_tasks.empty()) return false;
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    if (task) task();
    return true;
}

size_t RunLoop::RunUntilIdle(size_t maxTasks) {
    size_t ran = 0;
    while (ran < maxTasks && RunOnce()) ++ran;
    return ran;
}

void RunLoop::Clear() {
    // Tasks may release objects whose destruction posts nothing, but move them out
    // first so that the queue is consistent while they are destroyed.
    std::deque<std::function<void()>> dropped;
    dropped.swap(m_tasks);
}

}  // namespace refhost
