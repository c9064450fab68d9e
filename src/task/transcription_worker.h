#pragma once

#include <memory>
#include <string>
#include <thread>

#include "task/task_service.h"
#include "task/transcription_error.h"

namespace brevo::task {

// Runs one task to its end; every failure is recorded in the task, none is returned.
void run_transcription_task(const TaskService& service, const std::string& id);
void handle_task_failure(const TaskService& service, const std::string& id, const TranscriptionError& error);

// Takes ids off the queue and runs them one at a time until the queue closes; lets the shared
// transcriber go each time the queue runs dry.
void transcription_worker_loop(const TaskService& service);

// The one worker thread. Stopping closes the queue (later sends fail with "channel closed"),
// makes the running task's next report fail so that its run ends, and joins the thread.
class TranscriptionWorker {
 public:
  explicit TranscriptionWorker(TaskService service);
  ~TranscriptionWorker();
  TranscriptionWorker(const TranscriptionWorker&) = delete;
  TranscriptionWorker& operator=(const TranscriptionWorker&) = delete;

  void stop();

 private:
  TaskService service_;
  std::thread thread_;
};

}  // namespace brevo::task
