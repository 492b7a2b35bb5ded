// The worker side of orx-transcode (hidden option --worker): runs one task's transcoder on
// the requests of the parent (see WorkerProtocol.h) over the socket on standard input.
#pragma once

// Serves requests until "quit" or the parent closes the socket; then stops what still
// runs and deletes the task's partial output. Answers the exit status. Needs COM
// initialised and the components registered.
int RunWorker();
