/*
 * Runs PgBouncer from a temporary directory given to the postgres user. It writes a configuration
 * that sends every database to the cluster's socket and a user list with empty passwords, then
 * starts the pooler as a ServerProcess. The pooler counts as ready once libpq's ping gets any
 * answer. Only the process that built the object stops the pooler and removes the directory.
 */
#include "pg_bouncer.h"

#include <fstream>
#include <pwd.h>
#include <stdexcept>
#include <unistd.h>

#include <libpq-fe.h>

namespace lumba_test {

PgBouncer::PgBouncer(const PgCluster &cluster, const std::vector<std::string> &users)
    : dir_(temporary_dir("lumba-pgbouncer-XXXXXX")), owner_(getpid())
{
    // A constructor that throws runs no destructor, so the directory is removed here before
    // rethrowing.
    try {
        // The socket is made once the server runs as postgres: the directory is theirs.
        const struct passwd *pw = getpwnam("postgres");
        if (!pw) throw std::runtime_error("no postgres user (is postgresql-15 installed?)");
        if (chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
            throw std::runtime_error("cannot give " + dir_ + " to postgres");
        std::ofstream(dir_ + "/pgbouncer.ini") << "[databases]\n"
                                               << "* = host=" << cluster.socket_dir() << "\n"
                                               << "[pgbouncer]\n"
                                               << "listen_addr =\n"
                                               << "listen_port = " << PORT << "\n"
                                               << "unix_socket_dir = " << dir_ << "\n"
                                               << "pool_mode = session\n"
                                               << "auth_type = trust\n"
                                               << "auth_file = " << dir_ << "/users.txt\n";
        std::ofstream list(dir_ + "/users.txt");
        // One line per user, for example "alice" "", with an empty password.
        for (const std::string &user : users) list << '"' << user << "\" \"\"\n";
        list.close();
        // Any answer but no response counts as up, so a pooler that rejects the ping's connection
        // still counts as started.
        server_.start({LUMBA_PGBOUNCER, "-u", "postgres", dir_ + "/pgbouncer.ini"}, dir_ + "/output.log",
                      [this] { return PQping(conninfo().c_str()) != PQPING_NO_RESPONSE; });
    } catch (...) {
        remove_tree(dir_);
        throw;
    }
}

PgBouncer::~PgBouncer()
{
    if (getpid() != owner_) return;  // a forked child leaves the pooler to its parent
    server_.stop();
    remove_tree(dir_);
}

std::string PgBouncer::conninfo(const std::string &db, const std::string &user) const
{
    // Gives, for example, host=<dir_> port=6432 dbname=postgres user=postgres. The port only picks
    // the socket file in dir_.
    return "host=" + dir_ + " port=" + std::to_string(PORT) + " dbname=" + db + " user=" + user;
}

std::string PgBouncer::log() const { return read_file(dir_ + "/output.log"); }

}  // namespace lumba_test
