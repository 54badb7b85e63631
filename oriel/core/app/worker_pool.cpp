/*
 * Runs queued tasks on threads that all loop in work(), sharing one queue, a running count and a
 * stop flag under one mutex.
 */
#include "app/worker_pool.hpp"

namespace oriel {

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // work() returns only on an empty queue, so tasks still queued run before the joins complete.
  for (auto& thread : threads_) thread.join();
}

void WorkerPool::submit(std::function<void()> task) {
  {
    std::lock_guard lock(mutex_);
    if (threads_.empty()) {
      // hardware_concurrency may return 0.
      const unsigned count = std::max(1u, std::thread::hardware_concurrency());
      threads_.reserve(count);
      for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
    }
    tasks_.push_back(std::move(task));
  }
  wake_.notify_one();
}

void WorkerPool::wait_idle() {
  std::unique_lock lock(mutex_);
  idle_.wait(lock, [this] { return tasks_.empty() && running_ == 0; });
}

bool WorkerPool::started() const {
  std::lock_guard lock(mutex_);
  return !threads_.empty();
}

void WorkerPool::work() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
    if (tasks_.empty()) return;  // stopping, nothing left
    auto task = std::move(tasks_.front());
    tasks_.pop_front();
    // Counted before the lock is released, so wait_idle() cannot find the queue empty and miss a
    // task just taken.
    ++running_;
    lock.unlock();
    task();
    lock.lock();
    --running_;
    if (tasks_.empty() && running_ == 0) idle_.notify_all();
  }
}

}  // namespace oriel
