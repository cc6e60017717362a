#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Each seed is a plain case of the protocol's life (a reply, notes on the way, stray bytes, a time-out,
a refused frame), laid out as the entries in fuzz/entries read their input. Run it again after
changing an input layout; the fuzzer takes it from there.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
SILENT, ERROR = 0xFE, 0xFF
MSG_REPLY, MSG_NOTE, MSG_DATA = 0x00, 0x01, 0x02


def frame(msg_id, payload=b""):
    payload = bytes(payload)
    check = msg_id ^ (len(payload) >> 8) ^ (len(payload) & 0xFF)
    for b in payload:
        check ^= b
    return bytes([0xEF, 0xAA, msg_id]) + struct.pack(">H", len(payload)) + payload + bytes([check])


def reply(command, result, data=b""):
    return frame(MSG_REPLY, bytes([command, result]) + bytes(data))


def note(payload):
    return frame(MSG_NOTE, payload)


def data(payload):
    return frame(MSG_DATA, payload)


def face_note(state=0):
    return note(bytes([1, state & 0xFF, state >> 8]) + bytes(14))


# Stream slices (see stream_transport.h).
def arrive(raw):
    raw, out = bytes(raw), b""
    while raw:
        if len(raw) >= 128:
            n = min(len(raw) // 128, 0xFB - 0x7F) * 128
            out += bytes([0x7F + n // 128]) + raw[:n]
        else:
            n = len(raw)
            out += bytes([n - 1]) + raw
        raw = raw[n:]
    return out


def framed(raw):
    """Well-formed frames as frame slices (the fake adds sync pair and check byte); whatever
    does not parse as a good frame goes as raw bytes."""
    raw, out, pending = bytes(raw), b"", b""
    i = 0
    while i < len(raw):
        if raw[i:i + 2] == b"\xEF\xAA" and i + 5 <= len(raw):
            n = raw[i + 3] * 256 + raw[i + 4]
            if i + 6 + n <= len(raw) and frame(raw[i + 2], raw[i + 5:i + 5 + n]) == raw[i:i + 6 + n]:
                out += arrive(pending)
                pending = b""
                head = bytes([0xFD, raw[i + 2], n]) if n < 256 else bytes([0xFC, raw[i + 2]]) + struct.pack(">H", n)
                out += head + raw[i + 5:i + 5 + n]
                i += 6 + n
                continue
        pending += raw[i:i + 1]
        i += 1
    return out + arrive(pending)


def trickle(raw):
    return b"".join(bytes([0, b]) for b in raw)


def silence(n=1):
    return bytes([SILENT] * n)


def error():
    return bytes([ERROR])


# Read-ahead capacities the transport options can pick (stream_transport.cpp), by index.
READ_AHEAD = [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 17, 64, 300, 4096, 4097]


def options(failing_write=0, mode=0, cancel_after_read=0, read_ahead=0):
    return bytes([failing_write, (mode & 3) | (READ_AHEAD.index(read_ahead) << 2), cancel_after_read])


def ms(timeout):  # the entries read time-outs as a byte times 50 ms
    return bytes([(timeout // 50) & 0xFF])


def receive_frame_seeds():
    def calls(*plan):  # (capacity, timeout) per call
        return bytes([len(plan) - 1]) + b"".join(struct.pack(">H", c) + ms(t) for c, t in plan)

    status = reply(0x11, 0, b"\x00")
    good = frame(0x00, b"\x11\x00\x00")
    yield "status_reply", calls((64, 300)) + options() + arrive(status)
    yield "stray_then_sync", calls((64, 300)) + options() + arrive(b"\x01\xEF\x00\xEF\xEF\xAA" + good[2:])
    yield "exact_then_over_capacity", calls((3, 300), (2, 300), (64, 300)) + options() + arrive(good + good + status)
    yield "bad_check_then_good", calls((64, 300)) + options() + arrive(good[:-1] + b"\x00" + status)
    yield "silent_line", calls((64, 300), (64, 0)) + options() + silence(5)
    yield "read_error", calls((64, 300), (64, 300)) + options() + arrive(good[:4]) + error() + arrive(status)
    yield "trickle_with_gaps", calls((64, 300)) + options() + b"".join(
        bytes([0, b]) + silence(1) for b in status)
    yield "empty_frame_zero_capacity", calls((0, 100), (0, 100)) + options() + arrive(frame(0x07) + frame(0x01, b"\x01"))
    yield "large_data_frame", calls((4096, 5000), (4095, 5000)) + options() + arrive(data(bytes(range(256)) * 16) * 2)
    yield "cancel_mid_frame", calls((64, 300), (64, 300)) + options(cancel_after_read=3) + trickle(status) + arrive(status)
    yield "largest_length", calls((0xFFFF, 300)) + options() + arrive(b"\xEF\xAA\x02\xFF\xFF" + bytes(200))
    # Small read-ahead capacities: frames split across fills, payloads straight to the caller.
    for capacity in (1, 6, 7, 64):
        yield f"read_ahead_{capacity}", calls((64, 300), (300, 300), (64, 300)) + options(read_ahead=capacity) + arrive(
            b"\x01\xEF" + status + data(bytes(range(200))) + good)


def transact_seeds(stream):
    def head(command, capacity, timeout, request=b"", result=True, hook=True, direction=0):
        flags = (1 if result else 0) | (2 if hook else 0) | (len(request) << 2)
        return bytes([command, flags]) + struct.pack(">H", capacity) + ms(timeout) + bytes([direction]) + bytes(request)

    yield "status", head(0x11, 4, 300) + options() + stream(reply(0x11, 0, b"\x00"))
    yield "verify_with_notes", head(0x12, 320, 10100, b"\x00\x0A\x00") + options() + stream(
        face_note(0) + note(b"\x03\x07") + note(b"\x05") + face_note(3) + reply(0x12, 0, b"\x00\x2A" + b"Ann" + bytes(29) + b"\x01\x00"))
    yield "skips_other_frames", head(0x11, 8, 300) + options() + stream(
        reply(0x24, 0, b"\x00\x00") + data(b"\x01\x02\x03") + frame(0x07, b"\x09") + reply(0x11, 0, b"\x04"))
    yield "short_reply", head(0x11, 4, 300) + options() + stream(frame(MSG_REPLY, b"\x11"))
    yield "note_over_capacity", head(0x11, 4, 300) + options() + stream(face_note(1) + reply(0x11, 0, b"\x00"))
    yield "list_all", head(0x24, 2048, 1100, b"\x00") + options() + stream(reply(0x24, 0, b"\x00\x02\x00\x05\x00\x07"))
    yield "device_error", head(0x22, 64, 200, b"\x00\x01") + options() + stream(reply(0x22, 8))
    yield "header_write_fails", head(0x11, 4, 300) + options(1, 0) + stream(reply(0x11, 0, b"\x00"))
    yield "payload_write_short", head(0x20, 2, 200, b"\x00\x05\x00") + options(2, 2) + stream(reply(0x20, 0))
    yield "times_out_mid_reply", head(0x21, 2, 2000, b"\x00") + options() + stream(reply(0x21, 0)[:4]) + silence(25)
    yield "notes_without_hook", head(0x90, 4, 300, b"", hook=False, direction=0x04) + options() + stream(
        face_note(2) + note(b"\x02") + reply(0x90, 0, b"\x01"))
    yield "keeps_waiting_for_notes", head(0x11, 64, 300) + options() + b"".join(
        silence(2) + stream(face_note(i)) for i in range(4)) + stream(reply(0x11, 0, b"\x00"))
    yield "cancelled", head(0x10, 4, 300, result=False) + options(cancel_after_read=2) + trickle(reply(0x10, 0))
    # Only the awaited reply fails by its length; every other frame is read through by its length.
    false_reply = bytes(100) + reply(0x11, 0, b"\x07") + bytes(391)
    yield "long_note_is_a_note", head(0x11, 4, 300) + options() + stream(
        note(b"\x03\x09" + bytes(298)) + note(b"\x01\x06" + bytes(40)) + reply(0x11, 0, b"\x00"))
    yield "long_frames_read_through", head(0x11, 4, 300) + options() + stream(
        data(false_reply) + reply(0x24, 0, b"\xEF\xAA" * 50) + frame(0x07, bytes(50)) + reply(0x11, 0, b"\x00"))
    yield "long_awaited_reply", head(0x11, 4, 300) + options() + stream(reply(0x11, 0, b"\x00\x00\x00") + reply(0x11, 0, b"\x00"))
    yield "long_note_bad_check", head(0x11, 4, 300) + options() + stream(
        note(bytes([3]) + bytes(39))[:-1] + b"\x00" + reply(0x11, 0, b"\x00"))
    yield "long_frame_cancelled", head(0x11, 4, 300) + options(cancel_after_read=8) + trickle(
        data(bytes(20)) + reply(0x11, 0, b"\x00"))
    # Frames read through and a long note split across many fills of a small read-ahead buffer.
    yield "long_frames_small_read_ahead", head(0x11, 4, 300) + options(read_ahead=7) + stream(
        data(false_reply) + note(b"\x01\x06" + bytes(40)) + reply(0x24, 0, b"\xEF\xAA" * 50) + reply(0x11, 0, b"\x00"))
    yield "small_read_ahead", head(0x12, 320, 10100, b"\x00\x0A\x00") + options(read_ahead=5) + stream(
        face_note(0) + note(b"\x03\x07") + reply(0x12, 0, b"\x00\x2A" + b"Ann" + bytes(29) + b"\x01\x00"))


def run_enroll_seeds(stream):
    def head(mode, name=b"Ann", admin=True, time_limit=1, user_id=0, mask=0, direction=0, command=None,
             with_name=True, with_outputs=True, hook=True):
        flags = (1 if admin else 0) | (2 if with_name else 0) | (12 if with_outputs else 0) | (16 if hook else 0)
        out = bytes([mode]) + (bytes([command]) if mode >= 2 else b"")
        return out + bytes([flags, len(name)]) + name + bytes([time_limit]) + struct.pack(">H", user_id) + bytes([mask, direction])

    def passes(*replies):
        return stream(b"".join(replies))

    ok = [reply(0x13, 0, b"\x00\x07\x1F")] * 5
    yield "single_ok", head(0) + options() + passes(face_note(0), reply(0x1D, 0, b"\x00\x07\x1F"))
    yield "single_already_enrolled", head(0) + options() + passes(reply(0x1D, 10))
    yield "single_short_data", head(0, user_id=0x1234, mask=0x55) + options() + passes(reply(0x1D, 0, b"\x00"))
    yield "five_ok", head(1) + options() + passes(*[face_note(i) + r for i, r in enumerate(ok)])
    yield "five_third_already", head(1) + options() + passes(ok[0], ok[1], reply(0x13, 10), ok[3], ok[4])
    yield "five_mask_incomplete", head(1) + options() + passes(*ok[:4], reply(0x13, 0, b"\x00\x07\x0F"))
    yield "five_last_without_id", head(1) + options() + passes(*ok[:3], reply(0x13, 0, b"\x00\x07\x0F"), reply(0x13, 0))
    yield "five_second_fails", head(1) + options() + passes(ok[0], reply(0x13, 8))
    yield "long_name", head(0, name=bytes(range(0x41, 0x41 + 40))) + options() + passes(reply(0x1D, 0, b"\x00\x01\x01"))
    yield "no_name_no_outputs", head(1, name=b"", with_name=False, with_outputs=False, hook=False) + options() + passes(*ok)
    yield "five_times_out", head(1, time_limit=0) + options() + passes(*ok[:2]) + silence(3)
    yield "five_cancelled", head(1) + options(cancel_after_read=40) + trickle(b"".join(ok))
    yield "five_write_fails", head(1) + options(7, 1) + passes(*ok)
    yield "other_command", head(2, command=0x13) + options() + passes(*ok)


def field(text):
    text = text.encode("ascii")
    return bytes([len(text)]) + text


COMMANDS = ["status", "dup_get", "dup_set", "reset", "del_id", "del_all", "list", "info", "enroll5",
            "enroll1", "verify"]


def commands_seeds():
    def head(command, text="", timeout="1", hook=True, yes=True, cancelled=False, admin=False):
        flags = (1 if hook else 0) | (2 if yes else 0) | (4 if cancelled else 0) | (8 if admin else 0)
        return bytes([COMMANDS.index(command), flags]) + field(text) + field(timeout) + options()

    yield "status_standby", head("status") + framed(reply(0x11, 0, b"\x00"))
    yield "status_unknown_after_notes", head("status") + framed(note(b"\x03\x07") + reply(0x11, 0, b"\x05"))
    yield "status_without_data", head("status") + framed(reply(0x11, 0))
    yield "dup_get_unknown", head("dup_get") + framed(reply(0x90, 0, b"\x02"))
    yield "dup_set_no", head("dup_set", yes=False) + framed(reply(0x90, 0))
    yield "dup_set_device_error", head("dup_set") + framed(reply(0x90, 5))
    yield "reset", head("reset") + framed(reply(0x10, 0))
    yield "reset_while_cancelled", head("reset", cancelled=True) + framed(reply(0x10, 0))
    yield "del_id_low_bits", head("del_id", " 70000 ") + framed(reply(0x20, 0))
    yield "del_id_refused", head("del_id", "-5") + framed(reply(0x20, 0))
    yield "del_all_times_out", head("del_all") + silence(25)
    yield "list_two", head("list") + framed(reply(0x24, 0, b"\x00\x02\x00\x05\x00\x07"))
    yield "list_count_above_ids", head("list") + framed(reply(0x24, 0, b"\x00\x03\x00\x05\x00\x07"))
    yield "list_one_byte", head("list") + framed(reply(0x24, 0, b"\x00"))
    yield "info_with_admin", head("info", "42") + framed(reply(0x22, 0, b"\x00\x2AAnn" + bytes(29) + b"\x01"))
    yield "info_full_name", head("info", "7") + framed(reply(0x22, 0, b"\x00\x07" + bytes(range(0x41, 0x61))))
    yield "info_short", head("info", "42") + framed(reply(0x22, 0, bytes(33)))
    ok5 = b"".join(face_note(i) + reply(0x13, 0, b"\x00\x05\x1F") for i in range(5))
    yield "enroll5_ok", head("enroll5", " Ann ", admin=True) + framed(ok5)
    yield "enroll5_mask_incomplete", head("enroll5", "Bob") + framed(
        b"".join(reply(0x13, 0, b"\x00\x05\x0F") for _ in range(5)))
    yield "enroll1_ok", head("enroll1", "Ann", timeout="300") + framed(note(b"\x01\x06\x00") + reply(0x1D, 0, b"\x00\x09\x01"))
    yield "enroll1_cancelled", head("enroll1", cancelled=True) + framed(reply(0x1D, 0, b"\x00\x09\x01"))
    yield "verify_short", head("verify") + framed(face_note(1) + reply(0x12, 0, b"\x00\x07"))
    yield "verify_32_byte_name", head("verify") + framed(reply(0x12, 0, b"\x00\x2AAnn" + bytes(29) + b"\x01\x00"))
    yield "verify_256_byte_name", head("verify") + framed(reply(0x12, 0, b"\x00\x2A" + b"N" * 256 + b"\x01\x01"))
    yield "verify_one_byte", head("verify", hook=False) + framed(face_note(0) + reply(0x12, 0, b"\x00"))


def snapshot_seeds():
    def head(hook=True, choose=True, cancelled=False):
        return bytes([(1 if hook else 0) | (2 if choose else 0) | (4 if cancelled else 0)]) + options()

    def sized(size):
        return reply(0x16, 0) + reply(0x17, 0, struct.pack(">I", size))

    image = bytes((i * 7) & 0xFF for i in range(4001))
    yield "small_image", head() + framed(sized(5) + data(b"\xFF\xD8\xFF\xD9\x00"))
    yield "two_chunks", head() + framed(sized(4001) + data(image[:1500]) + data(image[1500:3000])
                                        + data(image[3000:4500]) + data(image[4000:]))
    yield "frames_between_data", head() + framed(sized(6) + data(b"abc") + reply(0x18, 0) + face_note(1)
                                                 + data(b"") + data(b"defgh"))
    yield "empty_image", head() + framed(sized(0))
    yield "dialog_cancelled", head(choose=False) + framed(sized(10))
    yield "oversized_data_frame", head() + framed(sized(10) + b"\xEF\xAA\x02\x13\x88" + bytes(100))
    yield "snap_note_too_long", head() + framed(note(b"\x02\x00\x00\x00\x00") + reply(0x16, 0))
    yield "size_too_short", head() + framed(reply(0x16, 0) + reply(0x17, 0, b"\x00\x01"))
    yield "no_data_in_time", head() + framed(sized(10)) + silence(60)
    yield "too_large_to_hold", head() + framed(sized(0x7FFFFFFF))
    yield "cancelled_before", head(cancelled=True) + framed(sized(5) + data(b"12345"))
    yield "long_frames_between_data", head() + framed(reply(0x24, 0, bytes(300)) + sized(8) + data(b"abc")
                                                      + note(b"\x03" + bytes(5000)) + reply(0x18, 0, bytes(5000))
                                                      + frame(0x07, b"\xEF\xAA" * 3000) + data(b"defgh"))


def template_seeds():
    def head(download=False, hook=True, choose=True, cancelled=False, missing=False, uid="5", file=b""):
        flags = (1 if download else 0) | (2 if hook else 0) | (4 if choose else 0) | (8 if cancelled else 0) \
            | (16 if missing else 0)
        out = bytes([flags]) + field(uid)
        if download:
            out += struct.pack(">H", len(file)) + file
        return out + options()

    template = bytes((i * 13) & 0xFF for i in range(4128))
    yield "upload_in_1000_byte_frames", head() + framed(
        b"".join(data(template[i:i + 1000]) for i in range(0, 4000, 1000)) + data(template[4000:] + bytes(872)))
    yield "upload_reply_before_data", head() + framed(data(template[:100]) + reply(0xA2, 0))
    yield "upload_other_frames", head() + framed(reply(0x11, 0) + face_note(0) + data(template[:4000])
                                                 + data(b"") + data(template[4000:]))
    yield "upload_refused_id", head(uid="0") + framed(data(template[:4000]))
    yield "upload_dialog_cancelled", head(choose=False) + framed(data(template[:4000]))
    yield "upload_low_bits", head(uid="65537") + framed(data(template[:4000]) + data(template[4000:]))
    small = bytes(range(200))
    yield "download_two_chunks", head(True, file=template) + framed(reply(0xA0, 0) + reply(0xA0, 0) + reply(0xA1, 0))
    yield "download_empty_file", head(True, file=b"") + framed(reply(0xA1, 0))
    yield "download_chunk_refused", head(True, file=small) + framed(reply(0xA0, 9))
    yield "download_note_and_others", head(True, file=small) + framed(
        face_note(2) + data(b"xyz") + reply(0x13, 0) + reply(0xA0, 0) + note(b"\x03") + reply(0xA1, 0))
    yield "download_short_reply", head(True, file=small) + framed(frame(0x00, b"\xA0"))
    yield "download_missing_file", head(True, missing=True, file=small) + framed(reply(0xA0, 0))
    yield "download_commit_fails", head(True, file=small) + framed(reply(0xA0, 0) + reply(0xA1, 20))
    yield "download_cancelled_before", head(True, cancelled=True, file=small) + framed(reply(0xA0, 0))
    yield "download_long_frames_before_reply", head(True, file=small) + framed(
        data(bytes(200)) + reply(0x13, 0, bytes(100)) + note(b"\x01" + bytes(80)) + reply(0xA0, 0) + reply(0xA1, 0))
    yield "download_long_chunk_reply", head(True, file=small) + framed(reply(0xA0, 0, bytes(100)))
    yield "upload_long_frames_between_data", head() + framed(
        reply(0x11, 0, bytes(5000)) + note(b"\x01" + bytes(4200)) + data(template[:4000]) + data(template[4000:]))


def manifest_seeds():
    """Backup manifests as a backup writes them, and near misses of each of their checks."""
    import hashlib
    import json

    def user(uid, name=b"User", admin=False, size=4128):
        digest = hashlib.sha256(bytes([uid & 0xFF]) * 4128).hexdigest()
        return {"id": uid, "name": name.decode("latin-1"), "nameBytes": name.hex(), "admin": admin,
                "file": "user-%05d-%s.bin" % (uid, digest[:16]), "size": size, "sha256": digest}

    def manifest(users, version=1):
        head = {"format": "orlin-backup", "version": version, "time": "2026-12-30T09:15:02Z",
                "port": "/dev/ttyUSB0", "moduleStatus": "Standby"}
        text = json.dumps(head, indent=2)[:-2] + ',\n  "users": ['
        text += ",".join("\n    " + json.dumps(u, separators=(",", ":")) for u in users)
        return (text + ("\n  ]\n}\n" if users else "]\n}\n")).encode()

    yield "empty", manifest([])
    yield "two_users", manifest([user(1, b"Ann", True), user(65534, b"\x01\xe9\xff")])
    yield "later_version", manifest([user(1)], version=2)
    yield "size_not_4128", manifest([user(1, size=4000)])
    yield "id_twice", manifest([user(4), user(4)])
    yield "id_zero", manifest([user(0)])
    yield "escapes", manifest([user(2, b'"\\/\n\x7f')])


def also_framed(seeds):
    """Each seed, and the same seed with its streams' frames as frame slices."""
    yield from seeds(arrive)
    for name, content in seeds(framed):
        yield name + "_framed", content


def main():
    for target, seeds in (("receive_frame", receive_frame_seeds), ("transact", lambda: also_framed(transact_seeds)),
                          ("run_enroll", lambda: also_framed(run_enroll_seeds)), ("commands", commands_seeds),
                          ("snapshot", snapshot_seeds), ("template", template_seeds),
                          ("manifest", manifest_seeds)):
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, content in seeds():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(content)


if __name__ == "__main__":
    main()
