// Placeholder translation unit so the project library links before its modules exist.
namespace corvane_project_anchor {
int anchor = 0;
}
