// report/view_page.h: the page of the 3D view as a template, built from
// report/view/view.html. Its placeholders: SURVEY_VIEW_TITLE (the survey's
// name, as HTML text), SURVEY_VIEW_DATA (a JavaScript object: the scans and
// their poses) and SURVEY_VIEW_CLOUDS (the <script> elements of the clouds).
#pragma once

namespace report {

// The whole template; never null.
const char *viewPageTemplate();

} // namespace report
