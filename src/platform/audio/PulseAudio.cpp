/*
 * Talks to the sound server through PulseAudio's threaded main loop, whose event thread runs the
 * callbacks. Calls from other threads take the loop's lock, start a server operation and sleep
 * until a callback signals the loop; finish() and waitLocked() hold that pattern. Context opens
 * the connection, answers questions about sources and sinks, and makes record and playback
 * streams. Context and its streams share one State, so the loop and connection last until the last
 * of them goes. Recorded sound is handed over on the event thread, while playback is pushed by the
 * caller's thread, which write() blocks until there is room.
 */
#include "platform/audio/PulseAudio.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>

#include <pulse/pulseaudio.h>

#include "platform/audio/DeviceFormat.h"

namespace cantavo::pulse {

namespace {

// The limit for one server request and for a new stream to become ready; draining has no such
// limit.
constexpr Seconds kOperationTimeout(5);

std::string errorText(int code) {
    const char* text = pa_strerror(code);
    return text ? text : "unknown error";
}

}  // namespace

// Owns the event loop and the connection. Its fields other than the signal are read and written
// with the loop's lock held once the event thread runs.
struct Context::State {
    pa_threaded_mainloop* mainloop = nullptr;
    pa_context* context = nullptr;
    Signal<> sourcesChanged;
    // Set once the server has accepted the subscription, so that further watchers do not ask
    // again.
    bool subscribed = false;

    // Callbacks come off first, under the lock, because they hold plain pointers into this object.
    // The lock must be released before the loop is stopped, since stopping waits for the event
    // thread, which may need it. The null checks cover a connect() that threw halfway.
    ~State() {
        if (mainloop) {
            pa_threaded_mainloop_lock(mainloop);
            if (context) {
                pa_context_set_state_callback(context, nullptr, nullptr);
                pa_context_set_subscribe_callback(context, nullptr, nullptr);
                pa_context_disconnect(context);
                pa_context_unref(context);
            }
            pa_threaded_mainloop_unlock(mainloop);
            pa_threaded_mainloop_stop(mainloop);
            pa_threaded_mainloop_free(mainloop);
        }
    }

    // Call with the loop's lock held or on the event thread.
    bool contextReady() const { return context && pa_context_get_state(context) == PA_CONTEXT_READY; }
    std::string lastError() const { return errorText(context ? pa_context_errno(context) : PA_ERR_UNKNOWN); }
};

namespace {

using State = Context::State;

// Holds the event loop's lock (unless called on the event thread, which holds it already).
class Locked {
public:
    // PulseAudio forbids taking the lock on the event thread, so there the object does nothing,
    // and the same methods can be called from a callback.
    explicit Locked(pa_threaded_mainloop* m) : mainloop_(m), owns_(!pa_threaded_mainloop_in_thread(m)) {
        if (owns_) pa_threaded_mainloop_lock(mainloop_);
    }
    ~Locked() {
        if (owns_) pa_threaded_mainloop_unlock(mainloop_);
    }
    // A copy would release the lock a second time.
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    pa_threaded_mainloop* mainloop_;
    bool owns_;
};

// Waits (with the lock held, off the event thread) until `done` holds or the time is up.
template <class Done>
bool waitLocked(pa_threaded_mainloop* mainloop, Done done, Seconds timeout) {
    if (done()) return true;
    // The event thread is the one that would deliver the awaited change, so a wait there could not
    // end. Server queries made from a callback therefore fail at once.
    if (pa_threaded_mainloop_in_thread(mainloop)) return false;  // would wait for itself
    // Lives on this stack frame and is reached by the timer's callback through a pointer, so the
    // event has to be freed before the function returns.
    struct Timer {
        pa_threaded_mainloop* mainloop;
        bool fired = false;
    } timer{mainloop};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(mainloop);
    timeval when{};
    pa_gettimeofday(&when);
    // PulseAudio counts in microseconds: 5 s becomes 5000000.
    pa_timeval_add(&when, static_cast<pa_usec_t>(timeout.count() * 1e6));
    pa_time_event* event = api->time_new(
        api, &when,
        [](pa_mainloop_api*, pa_time_event*, const timeval*, void* user) {
            auto* t = static_cast<Timer*>(user);
            t->fired = true;
            // Wakes the wait below, which gives up the lock while it sleeps and holds it again
            // when it returns. A wake-up may have another cause, so the loop tests its conditions
            // each time.
            pa_threaded_mainloop_signal(t->mainloop, 0);
        },
        &timer);
    while (!done() && !timer.fired) pa_threaded_mainloop_wait(mainloop);
    api->time_free(event);
    // Asked once more, so that a result that arrives together with the timeout still counts.
    return done();
}

// Runs one server operation to its end (or until the connection fails or the time is up).
void signalOnChange(pa_operation* op, pa_threaded_mainloop* mainloop) {
    // Wakes the threads waiting on the loop whenever the operation changes state; each then looks
    // for itself whether its own condition holds.
    pa_operation_set_state_callback(
        op, [](pa_operation*, void* user) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0); },
        mainloop);
}

// Takes over the caller's reference to the operation and releases it. A null operation, one that
// could not even be sent, gives false. Must be called with the lock held.
bool finish(State& s, pa_operation* op) {
    if (!op) return false;
    signalOnChange(op, s.mainloop);
    // A lost connection ends the wait too, so that the caller need not sit out the full time
    // limit.
    bool ok = waitLocked(
        s.mainloop, [&] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING || !s.contextReady(); },
        kOperationTimeout);
    bool done = ok && pa_operation_get_state(op) == PA_OPERATION_DONE;
    // The callback's user data is usually a query on the caller's stack. Cancelling makes sure
    // that a late reply does not write into it after the caller has returned.
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    return done;
}

// Waits until a stream that is connecting is ready; on failure closes it and throws with `what`
// ("Could not open <what>: <reason>").
template <class StreamImpl>
void awaitStreamReady(State& s, StreamImpl& impl, const std::string& what) {
    // Settled means ready or failed for good; not settled means that the time ran out. The two
    // cases get different messages.
    bool settled = waitLocked(
        s.mainloop,
        [&] {
            auto st = pa_stream_get_state(impl.stream);
            return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
        },
        kOperationTimeout);
    if (!settled || pa_stream_get_state(impl.stream) != PA_STREAM_READY) {
        // Read before close(), whose own calls to the server could change the last error.
        std::string reason = settled ? s.lastError() : "the sound server did not answer";
        impl.close();
        throw PulseError("Could not open " + what + ": " + reason);
    }
}

SampleFormat formatOf(const pa_sample_spec& spec) {
    SampleFormat f;
    f.isFloat = spec.format == PA_SAMPLE_FLOAT32LE || spec.format == PA_SAMPLE_FLOAT32BE;
    // The 24-bit formats are set by hand because S24_32 takes 4 bytes a sample and would come out
    // as 32. For the others the size is right: S16 has 2 bytes, so 16 bits.
    switch (spec.format) {
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE:
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE: f.bitsPerSample = 24; break;
        default: f.bitsPerSample = static_cast<int>(pa_sample_size_of_format(spec.format) * 8);
    }
    f.rate = spec.rate;
    f.channels = spec.channels;
    return f;
}

// "S16LE", "S24_32LE", "F32LE", "F32" ...: PipeWire's names of sample formats.
// The device's own format, from an ALSA device's properties.
std::optional<SampleFormat> deviceFormatOf(const pa_source_info& i) {
    // The views point into the source's property list, which lasts as long as the callback that
    // received it. They are used up before this function returns, and the result holds none of
    // them.
    const auto property = [&](const char* key) -> std::optional<std::string_view> {
        if (const char* value = pa_proplist_gets(i.proplist, key)) return std::string_view(value);
        return std::nullopt;
    };
    return sound::deviceFormatFrom(
        {property(PA_PROP_DEVICE_API), property("audio.format"), property("alsa.resolution_bits")}, i.sample_spec.rate,
        i.sample_spec.channels);
}

// Copies what is needed out of PulseAudio's structure, which is valid only during the callback. A
// missing name becomes empty and a missing description becomes the name.
SourceInfo infoOf(const pa_source_info& i) {
    SourceInfo s;
    s.index = i.index;
    s.name = i.name ? i.name : "";
    s.description = i.description ? i.description : s.name;
    // A real input has no sink behind it, which PulseAudio shows as the invalid index.
    s.isMonitor = i.monitor_of_sink != PA_INVALID_INDEX;
    if (const char* bus = pa_proplist_gets(i.proplist, PA_PROP_DEVICE_BUS)) s.bus = bus;
    if (const char* form = pa_proplist_gets(i.proplist, PA_PROP_DEVICE_FORM_FACTOR)) s.formFactor = form;
    s.format = formatOf(i.sample_spec);
    s.deviceFormat = deviceFormatOf(i);
    s.volume.decibel = (i.flags & PA_SOURCE_DECIBEL_VOLUME) != 0;
    for (int c = 0; c < i.volume.channels; ++c) s.volume.channels.push_back(i.volume.values[c]);
    return s;
}

// Collects the replies to a source query. found and maps grow together, so the same index in both
// means the same source. It must stay in place until finish() returns.
struct SourceQuery {
    State* state;
    std::vector<SourceInfo> found;
    std::vector<pa_channel_map> maps;
    static void callback(pa_context*, const pa_source_info* info, int eol, void* user) {
        auto* q = static_cast<SourceQuery*>(user);
        // PulseAudio calls this once for each source with eol 0, then once with a positive eol at
        // the end or a negative one on failure; those last calls carry no source.
        if (eol == 0 && info) {
            q->found.push_back(infoOf(*info));
            q->maps.push_back(info->channel_map);
        }
        if (eol != 0) pa_threaded_mainloop_signal(q->state->mainloop, 0);
    }
};

}  // namespace

}  // namespace cantavo::pulse

namespace cantavo::sound {

// The server's own volume scale (cubic) is PulseAudio's.
double SourceVolume::toDecibels(std::uint32_t volume) { return pa_sw_volume_to_dB(volume); }
// Linear in the server's volume steps, not in loudness: kNormalVolume gives 1.0 and half of it
// 0.5.
double SourceVolume::toScalar(std::uint32_t volume) {
    return static_cast<double>(volume) / static_cast<double>(kNormalVolume);
}

}  // namespace cantavo::sound

namespace cantavo::pulse {

// ---- Context

Context::Context(std::shared_ptr<State> state) : state_(std::move(state)) {}
Context::~Context() = default;

// Returns a connected Context or throws. Until the end everything hangs on `state`, whose
// destructor takes down whatever had been set up when a step fails.
std::shared_ptr<Context> Context::connect(const std::optional<std::string>& server, Seconds timeout) {
    auto state = std::make_shared<State>();
    state->mainloop = pa_threaded_mainloop_new();
    if (!state->mainloop) throw PulseError("Could not connect to the sound server: out of memory");
    state->context = pa_context_new(pa_threaded_mainloop_get_api(state->mainloop), "Cantavo");
    if (!state->context) throw PulseError("Could not connect to the sound server: out of memory");
    pa_context_set_state_callback(
        state->context,
        [](pa_context*, void* user) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0); },
        state->mainloop);
    pa_context_set_subscribe_callback(
        state->context,
        [](pa_context*, pa_subscription_event_type_t, std::uint32_t, void* user) {
            // Runs on the event thread with the loop's lock held, so handlers hold up all sound
            // traffic while they work. A handler that calls sources() gets an exception, as the
            // reply cannot be awaited there; it should pass the work to another thread.
            static_cast<State*>(user)->sourcesChanged.emit();
        },
        state.get());
    // The callbacks are in place before the thread starts, so setting them needs no lock.
    if (pa_threaded_mainloop_start(state->mainloop) < 0) {
        throw PulseError("Could not connect to the sound server: its event thread did not start");
    }
    {
        // Declared after `state`, so that an exception releases the lock before the State stops
        // the loop.
        Locked lock(state->mainloop);
        // No server name means the default one. The flag keeps the library from launching a server
        // when none is running.
        if (pa_context_connect(state->context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) <
            0) {
            throw PulseError("Could not connect to the sound server: " + state->lastError());
        }
        bool settled = waitLocked(
            state->mainloop,
            [&] {
                auto s = pa_context_get_state(state->context);
                return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
            },
            timeout);
        // Three outcomes are told apart: no answer in time, a refusal with the server's reason,
        // and ready.
        if (!settled) throw PulseError("Could not connect to the sound server: it did not answer");
        if (!state->contextReady()) throw PulseError("Could not connect to the sound server: " + state->lastError());
    }
    return std::shared_ptr<Context>(new Context(std::move(state)));
}

// Hands out one connection for the whole process and replaces it when it has been lost. The mutex
// is held while connecting, so callers that arrive together wait and share the result. Holders of
// the old Context keep it, with its dead connection, until they ask again. If connecting throws,
// the next call tries anew.
std::shared_ptr<Context> Context::shared() {
    static std::mutex mutex;
    static std::shared_ptr<Context> context;
    std::lock_guard lock(mutex);
    if (!context || !context->isConnected()) context = connect();
    return context;
}

bool Context::isConnected() const {
    Locked lock(state_->mainloop);
    return state_->contextReady();
}

std::vector<SourceInfo> Context::sources() {
    Locked lock(state_->mainloop);
    SourceQuery query{state_.get(), {}, {}};
    // An incomplete list is thrown away with an exception, unlike the single lookups below, which
    // answer with nothing.
    if (!finish(*state_, pa_context_get_source_info_list(state_->context, &SourceQuery::callback, &query))) {
        throw PulseError("Could not list the audio inputs: " + state_->lastError());
    }
    return query.found;
}

std::optional<SourceInfo> Context::source(std::uint32_t index) {
    Locked lock(state_->mainloop);
    SourceQuery query{state_.get(), {}, {}};
    // The outcome is not looked at: an unknown index, a timeout and a lost connection all leave
    // `found` empty and give no source.
    finish(*state_, pa_context_get_source_info_by_index(state_->context, index, &SourceQuery::callback, &query));
    if (query.found.empty()) return std::nullopt;
    return query.found.front();
}

std::optional<SourceInfo> Context::source(const std::string& name) {
    Locked lock(state_->mainloop);
    SourceQuery query{state_.get(), {}, {}};
    finish(*state_, pa_context_get_source_info_by_name(state_->context, name.c_str(), &SourceQuery::callback, &query));
    if (query.found.empty()) return std::nullopt;
    return query.found.front();
}

ServerDefaults Context::defaults() {
    Locked lock(state_->mainloop);
    struct Query {
        State* state;
        ServerDefaults result;
    } query{state_.get(), {}};
    // Without a reply the result stays as it was initialized. The names are copied in the
    // callback, because the server info does not outlive it.
    finish(*state_, pa_context_get_server_info(
                        state_->context,
                        [](pa_context*, const pa_server_info* info, void* user) {
                            auto* q = static_cast<Query*>(user);
                            if (info) {
                                if (info->default_source_name) q->result.source = info->default_source_name;
                                if (info->default_sink_name) q->result.sink = info->default_sink_name;
                            }
                            pa_threaded_mainloop_signal(q->state->mainloop, 0);
                        },
                        &query));
    return query.result;
}

std::optional<std::string> Context::monitorOfSink(const std::string& sink) {
    Locked lock(state_->mainloop);
    struct Query {
        State* state;
        std::optional<std::string> monitor;
    } query{state_.get(), {}};
    finish(*state_, pa_context_get_sink_info_by_name(
                        state_->context, sink.c_str(),
                        [](pa_context*, const pa_sink_info* info, int eol, void* user) {
                            auto* q = static_cast<Query*>(user);
                            // Copied while the sink's entry is valid; an unknown sink leaves the
                            // result empty.
                            if (eol == 0 && info && info->monitor_source_name) q->monitor = info->monitor_source_name;
                            if (eol != 0) pa_threaded_mainloop_signal(q->state->mainloop, 0);
                        },
                        &query));
    return query.monitor;
}

Connection Context::watchSources(std::function<void()> changed) {
    // Connected before the subscription is made, so that a change arriving right after it is not
    // missed. `changed` runs on the event thread.
    Connection connection = state_->sourcesChanged.connect(std::move(changed));
    Locked lock(state_->mainloop);
    if (!state_->subscribed) {
        // Server events are included because a new default source is reported as a change of the
        // server, not of a source.
        auto mask = static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SOURCE | PA_SUBSCRIPTION_MASK_SERVER);
        // After a failure the flag stays false and the next watcher tries again; the connection is
        // returned either way.
        state_->subscribed = finish(*state_, pa_context_subscribe(state_->context, mask, nullptr, nullptr));
    }
    return connection;
}

// ---- Record stream

namespace {

// A running recording. PulseAudio holds a plain pointer to this object as user data, so it must
// stay at one address until close() has removed the callbacks. Its share of the State keeps the
// loop alive even when the Context is gone.
struct PulseRecordStream final : RecordStream {
    std::shared_ptr<State> state;
    pa_stream* stream = nullptr;
    Context::DataHandler data;
    Context::EndHandler ended;
    std::string source;
    std::uint32_t rate_ = 0;
    int channels_ = 0;
    bool stopping = false;
    // Failed and terminated can follow one another; the flag lets `ended` run once at most.
    bool endReported = false;

    ~PulseRecordStream() override { stop(); }

    // Disconnects; when it returns no handler runs any more.
    void stop() override {
        // close() leaves the pointer null, so stopping again, or destroying a stream that failed
        // to open, needs no lock.
        if (!stream) return;
        Locked lock(state->mainloop);
        close();
    }
    const std::string& sourceName() const override { return source; }
    std::uint32_t rate() const override { return rate_; }
    int channels() const override { return channels_; }

    static void onRead(pa_stream* s, std::size_t, void* user) {
        auto* self = static_cast<PulseRecordStream*>(user);
        // Samples are interleaved floats of 4 bytes: with 2 channels a frame has 8 bytes, and a
        // fragment of 1920 bytes holds 240 frames.
        const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(self->channels_);
        while (pa_stream_readable_size(s) > 0) {
            const void* bytes = nullptr;
            std::size_t length = 0;
            // Length 0 means that the buffer is empty, and in that case nothing may be dropped.
            if (pa_stream_peek(s, &bytes, &length) < 0 || length == 0) break;
            // A hole (no data for a while) comes as a null pointer: nothing to hand on.
            if (bytes && !self->stopping && self->data) {
                self->data(static_cast<const float*>(bytes), length / frameBytes, self->channels_);
            }
            // Needed for holes as well: without it the next peek would return the same fragment
            // again.
            pa_stream_drop(s);
        }
    }
    static void onState(pa_stream* s, void* user) {
        auto* self = static_cast<PulseRecordStream*>(user);
        // Comes first, so that awaitStreamReady() wakes for every change of state, ready included.
        pa_threaded_mainloop_signal(self->state->mainloop, 0);
        auto st = pa_stream_get_state(s);
        if ((st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED) && !self->stopping && !self->endReported) {
            self->endReported = true;
            pa_context* context = pa_stream_get_context(s);
            int code = pa_context_errno(context);
            std::string reason;
            // The connection is checked before the error code, because a server that goes away
            // ends its streams too and the device would be blamed wrongly.
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context))) {
                reason = "the sound server stopped";
            } else if (code == PA_ERR_KILLED || code == PA_ERR_NOENTITY) {
                reason = "the device was disconnected";  // a stream that may not move ends with its device
            } else if (st == PA_STREAM_TERMINATED) {
                reason = "the stream was closed";
            } else {
                reason = errorText(code);
            }
            if (self->ended) self->ended(reason);
        }
    }
    // Needs the lock. The callbacks are removed before disconnecting, so that ending the stream on
    // purpose is not reported through `ended`.
    void close() {
        if (!stream) return;
        stopping = true;
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

}  // namespace

std::unique_ptr<RecordStream> Context::record(const RecordSpec& spec, DataHandler data, EndHandler ended) {
    // Declared before the lock, so that when a step throws, the lock is released first and the
    // stream is destroyed after it.
    auto impl = std::make_unique<PulseRecordStream>();
    impl->state = state_;
    impl->data = std::move(data);
    impl->ended = std::move(ended);

    Locked lock(state_->mainloop);
    if (!state_->contextReady()) throw PulseError("The sound server is not available: " + state_->lastError());

    // The device's own format and channel order, so that channel n is the device's input n.
    std::string sourceName = spec.source;
    // An empty name asks for the server's default source, which is resolved here because its
    // format and channel map are needed by name below.
    if (sourceName.empty()) {
        struct Query {
            State* state;
            std::string name;
        } q{state_.get(), {}};
        finish(*state_, pa_context_get_server_info(
                            state_->context,
                            [](pa_context*, const pa_server_info* info, void* user) {
                                auto* qq = static_cast<Query*>(user);
                                if (info && info->default_source_name) qq->name = info->default_source_name;
                                pa_threaded_mainloop_signal(qq->state->mainloop, 0);
                            },
                            &q));
        sourceName = q.name;
    }
    if (sourceName.empty()) throw PulseError("The sound server has no audio input");
    SourceQuery query{state_.get(), {}, {}};
    finish(*state_,
           pa_context_get_source_info_by_name(state_->context, sourceName.c_str(), &SourceQuery::callback, &query));
    if (query.found.empty()) throw PulseError("The audio input " + sourceName + " is not available");
    const SourceInfo& info = query.found.front();

    impl->source = sourceName;
    // Zero for the rate or the channels means the source's own value.
    impl->rate_ = spec.rate ? spec.rate : info.format.rate;
    impl->channels_ = spec.channels ? spec.channels : info.format.channels;
    // Floats in this machine's byte order whatever the source has; the server converts, and
    // onRead() relies on it.
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, impl->rate_, static_cast<std::uint8_t>(impl->channels_)};
    if (!pa_sample_spec_valid(&sampleSpec)) throw PulseError("The audio input " + sourceName + " has no usable format");
    pa_channel_map map = query.maps.front();
    // A channel map must have as many channels as the stream. For an 18-channel source opened with
    // all 18 its own map is passed; opened with 2, no map is given and PulseAudio picks its
    // default for stereo.
    const bool ownMap = impl->channels_ == info.format.channels;
    impl->stream = pa_stream_new(state_->context, spec.name.c_str(), &sampleSpec, ownMap ? &map : nullptr);
    if (!impl->stream) throw PulseError("Could not open " + sourceName + ": " + state_->lastError());
    pa_stream_set_read_callback(impl->stream, &PulseRecordStream::onRead, impl.get());
    pa_stream_set_state_callback(impl->stream, &PulseRecordStream::onState, impl.get());

    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // The fragment's duration in bytes: 0.02 s at 48000 Hz in stereo is 960 frames of 8 bytes, so
    // 7680.
    attr.fragsize =
        static_cast<std::uint32_t>(pa_usec_to_bytes(static_cast<pa_usec_t>(spec.fragment.count() * 1e6), &sampleSpec));
    // The server may not move the stream to another source when its device goes away; it ends
    // instead, which onState() reports as a disconnected device. The second flag asks the server
    // to fit the device's latency to the fragment size.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_record(impl->stream, sourceName.c_str(), &attr, flags) < 0) {
        std::string reason = state_->lastError();
        impl->close();
        throw PulseError("Could not open " + sourceName + ": " + reason);
    }
    // The lock is held, but waiting releases it, so the callbacks can already run before this
    // returns.
    awaitStreamReady(*state_, *impl, sourceName);
    return impl;
}

// ---- Playback stream

struct PlaybackStream::Impl {
    std::shared_ptr<State> state;
    pa_stream* stream = nullptr;
    std::size_t frameBytes = 0;
    // Set by stop() and not cleared again: a stopped stream stays unusable.
    bool stopped = false;

    // Checked again after each wait, since the state may have changed while the lock was released.
    bool usable() const {
        return stream && !stopped && pa_stream_get_state(stream) == PA_STREAM_READY && state->contextReady();
    }
    void close() {
        if (!stream) return;
        pa_stream_set_write_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_disconnect(stream);
        pa_stream_unref(stream);
        stream = nullptr;
    }
};

std::unique_ptr<PlaybackStream> Context::play(std::uint32_t rate, int channels, const std::string& name) {
    auto impl = std::make_unique<PlaybackStream::Impl>();
    impl->state = state_;
    Locked lock(state_->mainloop);
    if (!state_->contextReady()) throw PulseError("The sound server is not available: " + state_->lastError());
    pa_sample_spec sampleSpec{PA_SAMPLE_FLOAT32NE, rate, static_cast<std::uint8_t>(channels)};
    if (!pa_sample_spec_valid(&sampleSpec)) throw PulseError("Cannot play this format");
    impl->frameBytes = pa_frame_size(&sampleSpec);
    impl->stream = pa_stream_new(state_->context, name.c_str(), &sampleSpec, nullptr);
    if (!impl->stream) throw PulseError("Could not open the sound output: " + state_->lastError());
    auto signal = [](pa_stream*, void* user) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
    };
    // The callbacks get the loop rather than the Impl, as all they do is wake a waiting thread.
    pa_stream_set_state_callback(impl->stream, signal, state_->mainloop);
    pa_stream_set_write_callback(
        impl->stream,
        [](pa_stream*, std::size_t, void* user) {
            pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
        },
        state_->mainloop);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Aims at 200 ms of buffered sound: at 48000 Hz in stereo 9600 frames, or 76800 bytes. The
    // fields set to -1 are left to the server.
    attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(200'000, &sampleSpec));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    // The timing flags serve playedTime(): the library refreshes its timing by itself and
    // estimates the position in between, so asking for the time needs no request to the server.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE |
                                                PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(impl->stream, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        std::string reason = state_->lastError();
        impl->close();
        throw PulseError("Could not open the sound output: " + reason);
    }
    awaitStreamReady(*state_, *impl, "the sound output");
    return std::make_unique<PlaybackStream>(std::move(impl));
}

PlaybackStream::PlaybackStream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
PlaybackStream::~PlaybackStream() {
    // The lock is released at the end of this body, before impl_ and with it perhaps the last
    // share of the State are destroyed.
    Locked lock(impl_->state->mainloop);
    impl_->close();
}

// Blocks until the server has taken all the frames. False means that the stream was stopped or
// failed; part of the sound may have been written by then.
bool PlaybackStream::write(const float* interleaved, std::size_t frames) {
    Locked lock(impl_->state->mainloop);
    auto* bytes = reinterpret_cast<const std::uint8_t*>(interleaved);
    std::size_t left = frames * impl_->frameBytes;
    while (left > 0) {
        if (!impl_->usable()) return false;
        std::size_t room = pa_stream_writable_size(impl_->stream);
        // PulseAudio's sign for an error, which must not be taken for a huge amount of room.
        if (room == static_cast<std::size_t>(-1)) return false;
        if (room == 0) {
            // Gives up the lock while it sleeps. Room in the buffer, a change of the stream's
            // state or stop() wakes it, and the checks start over.
            pa_threaded_mainloop_wait(impl_->state->mainloop);
            continue;
        }
        std::size_t n = std::min(room, left);
        // Whole frames only: with 8-byte frames, room for 20 bytes gives 16. Room for 5 gives 0,
        // which the next line raises to one frame so that the loop moves on. `left` is a multiple
        // of the frame size, so that frame is there to send.
        n -= n % impl_->frameBytes;
        if (n == 0) n = impl_->frameBytes;
        // Without a free callback PulseAudio copies the data, so the caller may reuse its buffer
        // once write() returns.
        if (pa_stream_write(impl_->stream, bytes, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return false;
        bytes += n;
        left -= n;
    }
    return true;
}

void PlaybackStream::setPaused(bool paused) {
    Locked lock(impl_->state->mainloop);
    if (!impl_->usable()) return;
    // Waits for the server's answer, so that on return the pause has normally taken effect; a
    // failure is not reported.
    finish(*impl_->state, pa_stream_cork(impl_->stream, paused ? 1 : 0, nullptr, nullptr));
}

void PlaybackStream::flush() {
    Locked lock(impl_->state->mainloop);
    if (!impl_->usable()) return;
    // Discards the sound that is buffered but not yet played, and leaves the stream open for more.
    finish(*impl_->state, pa_stream_flush(impl_->stream, nullptr, nullptr));
}

// Waits until the buffered sound has been played. A call to stop() or a lost connection ends the
// wait early and gives false.
bool PlaybackStream::drain() {
    Locked lock(impl_->state->mainloop);
    if (!impl_->usable()) return false;
    pa_operation* op = pa_stream_drain(impl_->stream, nullptr, nullptr);
    if (!op) return false;
    signalOnChange(op, impl_->state->mainloop);
    // A drain lasts as long as the buffered sound; wait without the operation time limit.
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING && impl_->usable()) {
        pa_threaded_mainloop_wait(impl_->state->mainloop);
    }
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    if (pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_operation_cancel(op);
    pa_operation_unref(op);
    // A drain that finished just as stop() came still counts as interrupted.
    return done && !impl_->stopped;
}

Seconds PlaybackStream::playedTime() const {
    Locked lock(impl_->state->mainloop);
    if (!impl_->stream) return Seconds(0);
    pa_usec_t usec = 0;
    // Fails as long as no timing has come from the server, which reads as 0, the same as a stream
    // that has not begun.
    if (pa_stream_get_time(impl_->stream, &usec) < 0) return Seconds(0);
    return Seconds(static_cast<double>(usec) / 1e6);
}

bool PlaybackStream::failed() const {
    Locked lock(impl_->state->mainloop);
    // Leaves out `stopped`, unlike usable(): being stopped on purpose is not a failure.
    return !impl_->stream || pa_stream_get_state(impl_->stream) != PA_STREAM_READY || !impl_->state->contextReady();
}

// Sets the flag and wakes a write() or drain() waiting on another thread, which then returns
// false. The stream itself is closed by the destructor.
void PlaybackStream::stop() {
    Locked lock(impl_->state->mainloop);
    impl_->stopped = true;
    pa_threaded_mainloop_signal(impl_->state->mainloop, 0);
}

}  // namespace cantavo::pulse
