// The start-up scripts in Chromium: every suite shares one browser and one page (harness.mjs).
import './bridge.suite.mjs';
import './page_functions.suite.mjs';
import './events.suite.mjs';
import './documents.suite.mjs';
import './site.suite.mjs';
