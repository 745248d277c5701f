// The worker thread that runs the deferred tasks.
#include "toolbox/sound/deferred_tasks.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace {

class Worker {
public:
    // Tasks still queued at destruction are run first: `Run` returns only once the queue is empty,
    // and the join waits for that.
    ~Worker()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
    }

    // Only waiting records count as duplicates. `Run` takes a record out before calling its
    // routine, so a routine may install its own record again.
    OSErr Install(DeferredTask* task)
    {
        std::lock_guard<std::mutex> guard(lock_);
        for (DeferredTask* queued : queue_)
            if (queued == task) return qErr;
        queue_.push_back(task);
        // The first install starts the thread, which blocks on `lock_` in `Run` until this call
        // returns.
        if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
        wake_.notify_all();
        return noErr;
    }

    void WaitIdle()
    {
        std::unique_lock<std::mutex> guard(lock_);
        // An empty queue is not enough, since the last task may still be in its routine. Called
        // from a task, this would wait forever, as `running_` stays true.
        idle_.wait(guard, [this] { return queue_.empty() && !running_; });
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) return;  // stopping, nothing left
            DeferredTask* task = queue_.front();
            queue_.pop_front();
            // The routine and its parameter are read while the record is still ours: once it
            // leaves the queue its owner may install it again with another parameter.
            DeferredTaskUPP routine = task->dtAddr;
            long parameter = task->dtParam;
            running_ = true;
            // The routine runs unlocked so that it can call `DTInstall` without deadlocking.
            guard.unlock();
            routine(parameter);
            guard.lock();
            running_ = false;
            // If the routine queued more work, waiters sleep on until that is done too.
            if (queue_.empty()) idle_.notify_all();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<DeferredTask*> queue_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};

Worker& TheWorker()
{
    static Worker worker;
    return worker;
}

}  // namespace

OSErr DTInstall(DeferredTask* task)
{
    if (task == nullptr || task->qType != dtQType || task->dtAddr == nullptr) return vTypErr;
    return TheWorker().Install(task);
}

void DTWaitForTasks() { TheWorker().WaitIdle(); }
