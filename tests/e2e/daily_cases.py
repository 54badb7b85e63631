"""End-to-end cases of daily use on Linux at the Windows web view's defaults: misspelt words are
underlined, and media in the common formats plays. Pages are served from 127.0.0.1. Each case is one ctest test:

    python3 daily_cases.py --dev LUMIVAR_DEV --client LUMIVAR --x11 E2E_X11 --drag E2E_DRAG CASE
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, check_equal, colour_counts, main, web_server  # noqa: E402

CASES = {}
MEDIA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "media")


def case(function):
    CASES[function.__name__] = function
    return function


PLAY = """
const video = document.createElement('video');
video.muted = true;
video.src = '/clip.mp4';
document.body.appendChild(video);
const canPlay = video.canPlayType('video/mp4; codecs="avc1.42E01E"');
let failure = null;
try {
  await video.play();
  await waitUntil(() => video.currentTime > 0.3 || video.error, 20000, 'the clip did not advance');
} catch (error) {
  failure = String(error);
}
return { canPlay, failure, error: video.error ? video.error.code : null, width: video.videoWidth,
         height: video.videoHeight, advanced: video.currentTime > 0.3 };
"""


@case
def media_h264_plays(s):
    """An H.264 clip in an MP4 file plays, as it does in the Windows web view: the engine says it
    can play the type, and the clip's time advances with its picture's size known."""
    with open(os.path.join(MEDIA, "h264.mp4"), "rb") as f:
        clip = f.read()
    pages = {"/page.html": "<!doctype html><title>media</title><body>",
             "/clip.mp4": (clip, {"Content-Type": "video/mp4"})}
    with web_server(pages) as origin:
        result, _ = s.evaluate(origin + "/page.html", PLAY)
    check(result["canPlay"] in ("maybe", "probably"), f"canPlayType for H.264 answers {result['canPlay']!r} "
          "(the GStreamer libav, good and bad plugin sets decode it)")
    check(result["failure"] is None and result["error"] is None, f"the clip plays: {result}")
    check(result["advanced"], f"the clip's time advances: {result}")
    check_equal((result["width"], result["height"]), (64, 48), "the clip's picture size")


# A text field over the page's top, focused, in black on white: nothing on the page is red.
SPELLING_PAGE = """<!doctype html><html><head><title>workspace</title></head>
<body style="margin:0;background:#fff">
<textarea id="text" style="position:fixed;left:0;top:0;width:100%;height:200px;font:32px sans-serif;
  color:#000;background:#fff;border:0;outline:0;caret-color:transparent"></textarea>
<script>
  document.getElementById('text').focus();
  console.log('E2E-READY');
</script></body></html>
"""


def red_pixels(s):
    _, _, rgb, _ = s.screenshot()
    return sum(n for (r, g, b), n in colour_counts(rgb).items() if r > 150 and g < 90 and b < 90)


@case
def spelling_misspelt_words_are_underlined(s):
    """Words typed into a text field are checked against the locale's dictionary (English here):
    misspelt ones get the engine's red underline, as in the Windows web view."""
    with web_server({"/page.html": SPELLING_PAGE}) as origin:
        run = s.dev_open(origin + "/page.html", None, "--console", env={"LANG": "en_US.UTF-8"})
        run.wait_for_output("E2E-READY", 60)
        check_equal(s.x11("wait", "Lumivar", "30"), 0, "the window is shown")
        check_equal(red_pixels(s), 0, "nothing is red before typing")
        check_equal(s.x11("type", "Lumivar", "Thsi sentnce has mistaks "), 0, "typing")
        deadline = time.monotonic() + 20
        found = 0
        while time.monotonic() < deadline and not found:
            time.sleep(0.5)
            found = red_pixels(s)
        check(found > 0, "the misspelt words are underlined in red")
        check_equal(s.x11("close", "Lumivar"), 0, "close request sent")
        check_equal(run.wait(30), 0, f"exit code (stderr: {run.stderr[-1500:]})")


if __name__ == "__main__":
    sys.exit(main(CASES, __doc__))
