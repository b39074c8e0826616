#include "refhost/run_loop.h"

#include <memory>
#include <utility>

namespace refhost {

namespace {
using Function = std::function<void()>;

void RunFunction(void* context) {
    std::unique_ptr<Function> task(static_cast<Function*>(context));
    if (*task) (*task)();
}

void DropFunction(void* context) {
    delete static_cast<Function*>(context);
}
}  // namespace

RunLoop::~RunLoop() {
    // Dropping a task may release an object that posts again.
    while (!m_tasks.empty()) Clear();
}

void RunLoop::Post(std::function<void()> task) {
    Post(&RunFunction, &DropFunction, new Function(std::move(task)));
}

size_t RunLoop::RunUntilIdle(size_t maxTasks) {
    size_t ran = 0;
    while (ran < maxTasks && RunOnce()) ++ran;
    return ran;
}

void RunLoop::Clear() {
    // Move the tasks out first so that the queue is consistent while they are dropped.
    RingQueue<Task> dropped;
    dropped.swap(m_tasks);
    dropped.ForEach([](const Task& task) { task.drop(task.context); });
}

}  // namespace refhost
