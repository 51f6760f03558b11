// Test support: a private CUPS scheduler for one test, reachable only through a unix socket in
// the test's temporary directory, with one queue that keeps the PDF of every job it prints.
#pragma once

#include <atomic>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace booklist::testkit {

// Those of TOOLS that are not on the PATH, blank-separated; empty when every one is there.
std::string missingTools(std::initializer_list<const char*> tools);
// The same for everything a spooler test needs, the system's text filter included.
std::string missingSpoolerTools();

// What the program advises where no scheduler runs on this machine, with its leading blank:
// to install it where it is not installed, else to start it through the service manager
// that is there; nothing where neither is known.
std::string schedulerStartAdvice();

class CupsServer {
 public:
  static constexpr const char* QUEUE = "booklist-pdf";

  // Starts cupsd with its configuration, spool, cache, state and logs in the new folder ROOT
  // (its parent is made searchable for the scheduler's user) and adds QUEUE, the default
  // destination, whose jobs go through the system's text filters and end as PDF files in ROOT/pdf.
  // Throws std::runtime_error with the scheduler's log when it does not come up.
  explicit CupsServer(const std::string& root);
  // Stops the scheduler: SIGTERM, then SIGKILL when it has not gone after 10 s.
  ~CupsServer();
  CupsServer(const CupsServer&) = delete;
  CupsServer& operator=(const CupsServer&) = delete;

  // The environment that points lp and booklist at this scheduler alone, with ROOT as the home
  // folder (the user's lpoptions in ROOT/.cups).
  std::map<std::string, std::string> clientEnvironment() const;
  // Adds the capture queue NAME, like QUEUE but with PAPER ("Letter" or "A4") as its default.
  void addQueue(const std::string& name, const std::string& paper) const;
  // Runs lpadmin with ARGUMENTS against this scheduler; throws when it fails.
  void admin(const std::string& arguments) const;
  // Waits, at most TIMEOUTSECONDS, until COUNT jobs have left a PDF or no job is pending any
  // more; returns the PDFs found, in job order.
  std::vector<std::string> waitForPdfs(std::size_t count, int timeoutSeconds) const;
  // What the backend was told of the job whose PDF is `pdf`: its "title" or "copies".
  static std::string jobDetail(const std::string& pdf, const std::string& what);
  // The first document of every job as it was submitted, before any filter, in job order.
  std::vector<std::string> submittedDocuments() const;
  // The scheduler's socket.
  std::string socket() const;
  // The scheduler's error log, for failure messages.
  std::string errorLog() const;

 private:
  void stop();

  std::string root_;
  std::string socket_;
  int pid_ = -1;
};

// Something at a scheduler's address that is no scheduler: a unix socket at PATH whose thread
// takes every connection and, by its kind, reads and never answers, answers every request
// with HTTP 500, or greets with an SSH server's banner.
class FakeScheduler {
 public:
  enum class Kind { Silent, Http500, SshBanner };
  FakeScheduler(std::string path, Kind kind);
  // Stops the thread and closes every connection.
  ~FakeScheduler();
  FakeScheduler(const FakeScheduler&) = delete;
  FakeScheduler& operator=(const FakeScheduler&) = delete;
  const std::string& socket() const { return path_; }

 private:
  void serve();

  std::string path_;
  Kind kind_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

// A unix socket at PATH whose thread passes every connection on to the scheduler at
// UPSTREAM, except that on its Nth connection (counted from 1) it does what it is told: run
// an action before anything of that connection passes, cut it after so many bytes from the
// client, or pass nothing of it on and answer nothing (a scheduler that stopped answering).
class SchedulerProxy {
 public:
  struct OnConnection {
    int number = 0;                // 0: on none
    std::function<void()> before;  // run before the connection's first byte passes
    long cutAfter = -1;            // close both ends after that many bytes from the client
    bool silent = false;           // read everything, pass and answer nothing
  };
  SchedulerProxy(std::string path, std::string upstream, OnConnection on);
  ~SchedulerProxy();
  SchedulerProxy(const SchedulerProxy&) = delete;
  SchedulerProxy& operator=(const SchedulerProxy&) = delete;
  const std::string& socket() const { return path_; }
  // How many connections it has taken so far.
  int connections() const { return connections_.load(); }

 private:
  void serve();

  std::string path_;
  std::string upstream_;
  OnConnection on_;
  int listener_ = -1;
  int stop_[2] = {-1, -1};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

}  // namespace booklist::testkit
