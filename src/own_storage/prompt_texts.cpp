/*
 * Turns an account record, and what is known of an earlier one, into the wording of the storage
 * prompts. The prompt functions at the end each fill a new StoragePromptSpec, taking rows from the
 * row builders and one-line summaries from the describe functions. Those in turn rest on small
 * helpers that join host and port, shorten long values and name the kind of storage. A full
 * earlier record (pinned) takes precedence over the shorter one (last), which is compared by kind,
 * host and port. No state is kept between calls.
 */
#include "own_storage/prompt_texts.h"

#include "own_storage/storage_address.h"
#include "text/utf8_append.h"

#include <glib.h>

namespace tessellarium::own_storage {

namespace {

constexpr std::string_view kind_change_warning =
    "The kind of storage changes. Only go on if you started this yourself.";

// Turns scalars back into UTF-8 after decode_utf8, so that text can be cut or changed by whole
// characters and not by bytes.
std::string encode_utf8(const std::u32string& scalars) {
    std::string out;
    for (char32_t c : scalars)
        append_utf8(out, c);
    return out;
}

std::string kind_name(bool s3) {
    return s3 ? "S3" : "WebDAV";
}
std::string kind_name(const Pin& pin) {
    return kind_name(pin.is_s3());
}

// Without a port the host stands alone, so no default port is made up for the reader.
std::string host_text(const std::string& host, const std::optional<std::uint16_t>& port) {
    return port ? host + ":" + std::to_string(*port) : host;
}

// Keeps the first 6 and last 4 bytes around an ellipsis: the 13 bytes "abcdefghijklm" become
// "abcdef…jklm". Anything under 13 bytes is returned whole. Sizes here are bytes, unlike in
// ellipsize_middle.
std::string short_account(const std::string& account) {
    if (account.size() < 13) {
        return account;
    }
    // UTF-8 continuation bytes have the form 10xxxxxx. The two bytes tested below are the first
    // one after the head and the first one of the tail; if either is a continuation byte, that cut
    // would split a character.
    auto continuation = [&](std::size_t index) {
        return (static_cast<unsigned char>(account[index]) & 0xC0) == 0x80;
    };
    // A cut inside a multi-byte character leaves the identifier whole.
    if (continuation(6) || continuation(account.size() - 4)) {
        return account;
    }
    return account.substr(0, 6) + "\u2026" + account.substr(account.size() - 4);
}

std::string input_label(bool s3) {
    return s3 ? "Secret access key" : "Password";
}

std::string switch_sentence(bool s3) {
    return s3 ? "Paste its secret access key to switch." : "Type its password to switch.";
}

// Names the fields that differ, as in "The host, the port and the folder change." Both pins must
// be of the same kind, since s3() and webdav() throw on the other one, and they must differ, since
// phrases.back() needs at least one entry. Every field that Pin equality covers is tested here; a
// field added to Pin or its targets needs a line here too, or a change in it alone would leave
// phrases empty.
std::string change_line(const Pin& now, const Pin& before) {
    std::vector<std::string> phrases;
    auto differs = [&](bool different, const char* word) {
        if (different) {
            phrases.push_back(std::string("the ") + word);
        }
    };
    differs(now.account != before.account, "account");
    differs(now.host != before.host, "host");
    differs(now.port != before.port, "port");
    if (now.is_s3()) {
        differs(now.s3().bucket != before.s3().bucket, "bucket");
        differs(now.s3().region != before.s3().region, "region");
        differs(now.s3().style != before.s3().style, "address style");
        differs(now.s3().key_id != before.s3().key_id, "key");
    } else {
        differs(now.webdav().folder != before.webdav().folder, "folder");
        differs(now.webdav().user != before.webdav().user, "user name");
    }
    if (phrases.size() == 1) {
        return capitalize_first(phrases[0]) + " changes.";
    }
    std::string joined;
    // Stops before the last phrase, which is joined with "and" below. Writing index + 1 on the
    // left avoids subtracting from an unsigned size.
    for (std::size_t index = 0; index + 1 < phrases.size(); ++index) {
        joined += (index ? ", " : "") + phrases[index];
    }
    return capitalize_first(joined) + " and " + phrases.back() + " change.";
}

// Rows for a place to restore from. Unlike account_summary_rows they start with the kind and leave
// out the account.
std::vector<PromptRow> place_rows(const Pin& place) {
    std::vector<PromptRow> rows = {{"Kind", kind_name(place)}};
    if (place.is_s3()) {
        rows.push_back({"Server", server_text(place)});
        rows.push_back({"Bucket", place.s3().bucket});
        rows.push_back({"Access key", place.s3().key_id});
    } else {
        rows.push_back({"Server", host_text(place.host, place.port)});
        rows.push_back({"Folder", ellipsize_middle(place.webdav().folder, 200, 120)});
        rows.push_back({"User", ellipsize_middle(place.webdav().user, 64, 40)});
    }
    return rows;
}

}  // namespace

// Shortens text to exactly max characters, counted as Unicode scalars: head from the start, one
// ellipsis and the rest from the end. With max 200 and head 120 that is 120 + 1 + 79. head must be
// less than max, or the unsigned tail length wraps round. Text that does not decode as UTF-8 comes
// back unchanged, whatever its length.
std::string ellipsize_middle(const std::string& text, std::size_t max, std::size_t head) {
    auto scalars = decode_utf8(text);
    if (!scalars || scalars->size() <= max) {
        return text;
    }
    std::u32string cut =
        scalars->substr(0, head) + U"\u2026" + scalars->substr(scalars->size() - (max - head - 1));
    return encode_utf8(cut);
}

std::string capitalize_first(const std::string& text) {
    auto scalars = decode_utf8(text);
    if (!scalars || scalars->empty()) {
        return text;
    }
    // Full upper-casing may give more than one character (ß becomes SS).
    std::string head = encode_utf8(scalars->substr(0, 1));
    // GLib returns a newly allocated string, so it is copied into out before g_free, which also
    // accepts null.
    gchar* upper = g_utf8_strup(head.c_str(), static_cast<gssize>(head.size()));
    std::string out = upper ? upper : head;
    g_free(upper);
    return out + encode_utf8(scalars->substr(1));
}

// With the "host" style the bucket is part of the server name: bucket "b" on host "h" with port
// 9000 gives "b.h:9000". Other styles and WebDAV give "h:9000".
std::string server_text(const Pin& pin) {
    std::string host = host_text(pin.host, pin.port);
    return pin.is_s3() && pin.s3().style == "host" ? pin.s3().bucket + "." + host : host;
}

std::vector<PromptRow> account_summary_rows(const Pin& pin) {
    if (pin.is_s3()) {
        return {{"Server", server_text(pin)},
                {"Bucket", pin.s3().bucket},
                {"Access key", pin.s3().key_id},
                {"Account", short_account(pin.account)}};
    }
    return {{"Server", host_text(pin.host, pin.port)},
            {"Folder", ellipsize_middle(pin.webdav().folder, 200, 120)},
            {"User", ellipsize_middle(pin.webdav().user, 64, 40)},
            {"Account", short_account(pin.account)}};
}

// One-line form for use inside a single row, so its limits are tighter than those of
// account_summary_rows.
std::string describe_account(const Pin& pin) {
    if (pin.is_s3()) {
        return "bucket " + pin.s3().bucket + " at " + ellipsize_middle(server_text(pin), 80, 50) +
               ", key " + ellipsize_middle(pin.s3().key_id, 40, 24);
    }
    return ellipsize_middle(host_text(pin.host, pin.port), 80, 50) + ", folder " +
           ellipsize_middle(pin.webdav().folder, 48, 24) + ", as user " +
           ellipsize_middle(pin.webdav().user, 32, 20);
}

std::string describe_account_with_kind(const Pin& pin) {
    return kind_name(pin) + ": " + describe_account(pin);
}

// Any kind other than "s3" is named WebDAV.
std::string describe_last(const Last& last) {
    return kind_name(last.kind == "s3") + ": " +
           ellipsize_middle(host_text(last.host, last.port), 80, 50);
}

// Chooses between a first or repeated connection and a switch. With neither pinned nor last set,
// connect stays true. A pinned record must match in full, so a changed region alone already makes
// it a switch.
StoragePromptSpec prompt_texts_connect(const Pin& pin, const Comparison& comparison) {
    bool s3 = pin.is_s3();
    StoragePromptSpec spec;
    spec.input_label = input_label(s3);
    spec.rows = account_summary_rows(pin);
    bool connect = true;
    if (comparison.pinned) {
        connect = *comparison.pinned == pin;
    } else if (comparison.last) {
        connect = comparison.last->kind == (s3 ? "s3" : "webdav") &&
                  comparison.last->host == pin.host && comparison.last->port == pin.port;
    }
    if (connect) {
        spec.title = "Connect your storage";
        spec.ok_label = "Connect";
        spec.message = s3 ? "Paste your secret access key to connect this storage."
                          : "Type your password to connect this folder.";
        return spec;
    }
    spec.title = "Change your storage";
    spec.ok_label = "Switch";
    if (comparison.pinned) {
        const Pin& before = *comparison.pinned;
        // change_line may only be called for equal kinds. The pins are known to differ here,
        // because equal ones have returned above as a connection.
        if (before.is_s3() == s3) {
            spec.message = change_line(pin, before) + " " + switch_sentence(s3);
            spec.rows.push_back({"Replaces", describe_account(before)});
        } else {
            spec.message = kind_name(before) + " to " + kind_name(pin) + ". " + switch_sentence(s3);
            spec.rows.push_back({"Replaces", describe_account_with_kind(before)});
            spec.notice = std::string(kind_change_warning);
        }
        return spec;
    }
    // Safe to dereference: without pinned, connect can only have become false through last.
    const Last& last = *comparison.last;
    bool same_kind = last.kind == (s3 ? "s3" : "webdav");
    // With the same kind, the host or port must differ; the "Replaces" row shows the old place,
    // and the message only asks for the secret.
    spec.message = same_kind ? switch_sentence(s3)
                             : kind_name(last.kind == "s3") + " to " + kind_name(pin) + ". " +
                                   switch_sentence(s3);
    spec.rows.push_back({"Replaces", describe_last(last)});
    if (!same_kind) {
        spec.notice = std::string(kind_change_warning);
    }
    return spec;
}

// Earlier records never change the title or message here; they only add a "This device used" row
// and, when the kind differs, the warning.
StoragePromptSpec prompt_texts_restore(const Pin& place, const Comparison& comparison) {
    bool s3 = place.is_s3();
    StoragePromptSpec spec;
    spec.title = "Restore from your storage";
    spec.ok_label = "Restore";
    spec.footnote = "Held in memory for this restore only. Tessellarium never receives it.";
    spec.message = s3 ? "Tessellarium only reads from this storage. Paste its secret access key "
                        "to restore your notes."
                      : "Tessellarium only reads from this folder. Type its password to restore "
                        "your notes.";
    spec.input_label = input_label(s3);
    spec.rows = place_rows(place);
    if (comparison.pinned) {
        const Pin& before = *comparison.pinned;
        bool same_kind = before.is_s3() == s3;
        bool same_place = before.host == place.host && before.port == place.port;
        // Only host and port count as the place, so another bucket, folder or user on the same
        // server adds no row. When the kind differs, the row is added even if host and port match.
        if (same_kind && !same_place) {
            spec.rows.push_back({"This device used", describe_account(before)});
        } else if (!same_kind) {
            spec.rows.push_back({"This device used", describe_account_with_kind(before)});
            spec.notice = std::string(kind_change_warning);
        }
    } else if (comparison.last) {
        const Last& last = *comparison.last;
        bool same_kind = last.kind == (s3 ? "s3" : "webdav");
        bool same_place = last.host == place.host && last.port == place.port;
        if (!same_kind || !same_place) {
            spec.rows.push_back({"This device used", describe_last(last)});
        }
        if (!same_kind) {
            spec.notice = std::string(kind_change_warning);
        }
    }
    return spec;
}

// Asks for the secret of an account that is already pinned, so there is nothing to compare and no
// notice.
StoragePromptSpec prompt_texts_ask_again(const Pin& pinned) {
    StoragePromptSpec spec;
    spec.title = "Enter your storage secret";
    spec.ok_label = "Save";
    spec.message =
        pinned.is_s3() ? "Paste your secret access key again." : "Type your password again.";
    spec.rows = account_summary_rows(pinned);
    spec.input_label = input_label(pinned.is_s3());
    return spec;
}

// requested must be an S3 pin, as s3() throws otherwise. Its style is the one being offered, and
// the message and the server row both follow it.
StoragePromptSpec prompt_texts_other_style(const Pin& requested) {
    StoragePromptSpec spec;
    spec.title = "Use the other address?";
    spec.ok_label = "Use it";
    spec.message = requested.s3().style == "host"
                       ? "Your storage answers with the bucket in the host name. The secret you "
                         "typed is kept."
                       : "Your storage answers with the bucket in the path. The secret you typed "
                         "is kept.";
    spec.rows = account_summary_rows(requested);
    // The secret typed earlier is kept, so this prompt is a plain confirmation.
    spec.no_input = true;
    return spec;
}

StoragePromptSpec prompt_texts_still_running(const Pin& place) {
    // The empty Comparison skips both earlier-record branches, so only the title and the place
    // rows carry over from the restore prompt. The button, message and footnote are replaced, and
    // the input label is cleared because no secret is asked for.
    StoragePromptSpec spec = prompt_texts_restore(place, Comparison{});
    spec.ok_label = "Go on";
    spec.message = place.is_s3() ? "The restore is still running. Go on reading from this storage?"
                                 : "The restore is still running. Go on reading from this folder?";
    spec.input_label.clear();
    spec.footnote = std::string(default_footnote);
    spec.no_input = true;
    return spec;
}

}  // namespace tessellarium::own_storage
