#pragma once

#include <httplib.h>

namespace devcloud {

// Ends the connection of a request whose body was not read (whole) once its
// answer has been sent, so that nothing left of the body is ever read as the
// next request. The answer goes out whole first: for at most a second after
// it, what the peer still sends is read and dropped, so that a reset does not
// make the peer's system discard the answer before the peer has read it.
void endConnectionAfterAnswer(const httplib::Request& req, httplib::Response& res);

} // namespace devcloud
