// Handing an accepted message to msgcore: the submitted job file under /tmp
// at a name ending in "-<id>-<modem>-<priority>", and the request
// "send-sms api <path>" over the front-end transport (UDP 127.0.0.1:20205).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/apiservice/api_requests.h"

namespace apiservice {

enum class Handed { taken, refused };

// The submitted job file's text for a send request.
std::string submitted_job_text(const SendRequest& request);

// Writes the job file and asks msgcore to send it ("send-sms api2 <path>" or
// "send-sms api3 <path>" for a trigger request); msgcore's answer is
// awaited for at most 10 seconds (real time). A request msgcore never heard
// (no one listening on its port) is refused and its file removed; one it
// heard and has not answered counts as taken (the file is msgcore's).
// about_to_ask runs once the file is in place, just before the request
// goes; when it fails the file is removed and the request refused.
Handed hand_to_msgcore(const SendRequest& request, uint32_t id,
                       const std::function<bool()>& about_to_ask);

// At start-up: the job files a killed service left before msgcore was asked
// to take them are removed. They are the service's own /tmp/api files that
// never got their final name, and those whose record still says
// kStatusNotHanded (the request goes only after the record says 3). A file
// whose record says anything else may be msgcore's: it stays.
void remove_unhanded_job_files();

// The unit's pending jobs, the load a slave reports to its master: those
// waiting in msgcore's queue (the first line of /var/run/job_stats_file)
// and those its modems carry (the dispatcher's /var/run/dispatched_jobs);
// either counts 0 when unknown.
int pending_jobs();

}  // namespace apiservice
