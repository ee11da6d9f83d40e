#pragma once

#include <httplib.h>

namespace devcloud {

// Ends the connection of a request whose body was not read (whole) once its
// answer has been sent, so that nothing left of the body is ever read as the
// next request. The answer goes out whole first: for at most a second after
// it, what the peer still sends is read and dropped, so that a reset does not
// make the peer's system discard the answer before the peer has read it.
void endConnectionAfterAnswer(const httplib::Request& req, httplib::Response& res);

// The same for an answer the library would send with no way to end the
// connection after it (one given instead of "100 Continue"): the answer is
// written here, and the library's own copy of it then finds the connection
// closed for writing.
void answerAndEndConnection(const httplib::Request& req, httplib::Response& res);

} // namespace devcloud
