/*
 * Swaps a live session's connection for one through the proxy.
 */
#include "proxy.h"

#include "db/session.h"

#include <cppconn/connection.h>
#include <cppconn/statement.h>

namespace gridora_test {

void reopen_through(Session &s, const Proxy &proxy) {
  ConnParams p = s.params;
  p.url = proxy.url();
  // Deleted before the connection, which a statement depends on.
  delete *s.stmt;
  *s.stmt = NULL;
  delete *s.con;
  *s.con = NULL;
  open_session(s, p);
}

} // namespace gridora_test
