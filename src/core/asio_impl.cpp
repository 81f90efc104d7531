// The one translation unit that compiles Boost.Asio, its SSL part and Boost.Beast
// (separate compilation keeps the heavy headers out of every other file).
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
