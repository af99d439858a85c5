/*
 * Passes control of the board between a debugger's connection and the stub. poll() takes in a
 * client and answers its packets while the target is stopped; run() advances the board, and held_
 * tells whether it waits for the debugger instead. Once ending_ is set, poll() does nothing and
 * run() drives the board without the stub.
 */
#include "gdb/gdb_server.h"

namespace tarvo {

GdbServer::GdbServer(Board &board, History &history, std::uint16_t port, Time end, GdbStart start)
    : board_(board), history_(history), end_(end), port_(port), held_(start != GdbStart::Running) {
    // Opened before the board is touched, so a port that cannot be had throws with the board
    // unchanged.
    listener_.emplace(port);
    if (start == GdbStart::AtMain)
        board_.boot();
    else if (start == GdbStart::AtReset)
        board_.reset();
}

void GdbServer::poll(std::chrono::milliseconds wait) {
    if (ending_)
        return;
    if (!connection_) {
        if (auto client = listener_->accept(wait))
            connect(std::move(*client));
        return;
    }
    const bool idle = !stub_->running();
    // No waiting while the target runs, or each poll would hold up the board.
    connection_->poll(idle ? wait : std::chrono::milliseconds(0));
    if (idle)
        answer_packets();
    if (connection_ && connection_->closed()) {
        if (!connection_->spoke()) {
            // Not a debugger: the target stays as it was, and the next client is awaited.
            connection_.reset();
            stub_.reset();
            return;
        }
        end(attached_ ? GdbEnding::Detached : GdbEnding::Killed);
    }
}

// A debugger that comes to a running board stops it, as an attaching probe would.
void GdbServer::connect(GdbConnection connection) {
    // Has to be read before held_ is set below, which would make every session look like one on a
    // halted board.
    attached_ = !held_;
    connection_.emplace(std::move(connection));
    stub_.emplace(
        board_, history_, end_,
        [this] {
            connection_->poll();
            return connection_->take_interrupt() || connection_->closed();
        },
        attached_);
    held_ = true;
}

void GdbServer::answer_packets() {
    while (!stub_->running() && !ending_) {
        auto packet = connection_->next_packet();
        if (!packet)
            return;
        std::optional<std::string> reply =
            packet->too_long ? std::optional<std::string>("E01") : stub_->answer(packet->payload);
        if (reply)
            connection_->send(*reply);
        // Comes after the send, so the reply to QStartNoAckMode itself still goes out with
        // acknowledgement on.
        if (!stub_->acknowledging())
            connection_->stop_acknowledging();
        if (auto ending = stub_->ending())
            end(*ending);
        else if (stub_->running())
            held_ = false;
    }
}

bool GdbServer::run(Time budget) {
    if (ending_ || !stub_ || !stub_->running()) {
        if (held_)
            return true;
        return board_.run_for(budget) != Stop::Halted;
    }
    if (auto stop = stub_->run(budget)) {
        // The stop reply is sent before end(), which drops the connection.
        connection_->send(*stop);
        held_ = true;
        if (auto ending = stub_->ending())
            end(*ending);
    }
    return true;
}

// stub_ is kept, so packets() still gives the session's count afterwards.
void GdbServer::end(GdbEnding ending) {
    ending_ = ending;
    held_ = false;
    connection_.reset();
    listener_.reset();
}

}  // namespace tarvo
