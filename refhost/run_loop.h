// refhost::RunLoop: the host's single-threaded task queue. File objects in queued
// completion mode post their completions here, and a test or tool drives them, as a
// server's event loop would, with RunOnce or RunUntilIdle. Tasks run in the order
// posted; a task may post further tasks. Destroying the loop (or Clear) drops the
// pending tasks unrun, releasing whatever they hold. Not a host-model object: it is
// owned by value and must outlive the file objects that post to it.
#ifndef REFHOST_RUN_LOOP_H
#define REFHOST_RUN_LOOP_H

#include <cstddef>
#include <cstdint>
#include <functional>

#include "refhost/ring_queue.h"

namespace refhost {

class RunLoop {
public:
    RunLoop() = default;
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;
    ~RunLoop();

    void Post(std::function<void()> task);
    // A task without an allocation of its own: run(context) when it runs, or
    // drop(context) instead when it is dropped unrun; each releases what context holds.
    void Post(void (*run)(void*), void (*drop)(void*), void* context) {
        m_tasks.push_back(Task{run, drop, context});
    }
    // Runs the oldest pending task; false when there was none.
    bool RunOnce() {
        if (m_tasks.empty()) return false;
        Task task = m_tasks.pop_front();
        task.run(task.context);
        return true;
    }
    // Runs tasks until none is pending or maxTasks have run; the number run.
    size_t RunUntilIdle(size_t maxTasks = SIZE_MAX);
    size_t Pending() const { return m_tasks.size(); }
    void Clear();

private:
    struct Task {
        void (*run)(void*) = nullptr;
        void (*drop)(void*) = nullptr;
        void* context = nullptr;
    };
    RingQueue<Task> m_tasks;
};

}  // namespace refhost

#endif  // REFHOST_RUN_LOOP_H
