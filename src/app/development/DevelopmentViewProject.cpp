// The development sheet's project workbench: choosing the project, inspecting it in the background, listing
// the projects among the indexed files, and the staging buttons. Kept apart from DevelopmentView.cpp, whose
// other sections grow beside it.
#include "app/development/DevelopmentView.h"
#include "app/development/ProjectDetailsView.h"
#include "app/model/ModelTasks.h"
#include "engine/core/Error.h"
#include "engine/core/FileSystem.h"

#include <QtConcurrent>

namespace veldmark {

namespace {

struct InspectionOutcome {
    std::optional<ProjectDetails::Inspected> inspected;
    std::optional<QString> failure;
    bool cancelled = false;
};

struct ListingOutcome {
    QList<ProjectLocation> projects;
    std::optional<QString> failure;
    bool cancelled = false;
};

} // namespace

void DevelopmentView::selectProject(const QString& folder) {
    m_state.selectedProject = folder;
    m_state.localProjectFiles.clear();
    m_state.project.reset();
    m_state.cleanupMessage.reset();
    ++m_state.projectContent;
    refreshProject();
}

void DevelopmentView::selectIndexedProject(const ProjectLocation& location) {
    m_state.chosenProject = location;
    selectProject(location.directory());
}

void DevelopmentView::chooseProject() {
    const std::optional<QString> start = m_state.project ? std::optional(m_state.project->directory) : m_inputs.projectRoot;
    const std::optional<QString> chosen = m_chooser(this, start.value_or(m_inputs.machine.home), QStringLiteral("选择项目"));
    if (!chosen) {
        return;
    }
    // The indexed project is found by the resolved folder; the folder is shown as it was chosen.
    const auto resolved = [](const QString& path) -> std::optional<QString> {
        try {
            return FileSystem::realPath(path);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    const std::optional<QString> target = resolved(*chosen);
    m_state.chosenProject.reset();
    if (target) {
        for (const ProjectLocation& location : std::as_const(m_state.projects)) {
            if (resolved(location.directory()) == target) {
                m_state.chosenProject = location;
                break;
            }
        }
    }
    selectProject(*chosen);
}

void DevelopmentView::refreshProject() {
    ++m_state.projectRevision;
    inspectProject();
}

void DevelopmentView::inspectProject() {
    if (m_inputs.managesLocalApplications) {
        return;
    }
    const std::optional<QString> root = m_state.selectedProject ? m_state.selectedProject : m_inputs.projectRoot;
    if (!root) {
        refreshView();
        return;
    }
    m_projectToken.cancel();
    m_projectToken = CancellationToken();
    const int revision = m_state.projectRevision;
    m_state.inspectingProject = true;
    m_state.projectError.reset();
    refreshView();
    ProjectDetails::Work work{*root, m_state.selectedProject ? QStringLiteral(".") : m_inputs.projectPath,
                              m_state.chosenProject, m_inputs.sources};
    QFuture<InspectionOutcome> future =
        QtConcurrent::run([work = std::move(work), token = m_projectToken]() -> InspectionOutcome {
            try {
                return {ProjectDetails::inspect(work, token), std::nullopt, false};
            } catch (const Cancelled&) {
                return {std::nullopt, std::nullopt, true};
            } catch (const std::exception& error) {
                return {std::nullopt, errorMessage(error), false};
            }
        });
    whenFinished(this, std::move(future), [this, revision](const InspectionOutcome& outcome) {
        // A newer inspection took over: it sets and clears `inspectingProject` itself.
        if (revision != m_state.projectRevision || outcome.cancelled) {
            return;
        }
        if (outcome.failure) {
            m_state.project.reset();
            m_state.projectError = outcome.failure;
        } else {
            const ProjectDetails::Inspected& inspected = *outcome.inspected;
            m_state.project = inspected.project;
            m_state.localProjectFiles = inspected.files;
            m_state.editor = inspected.editor;
            m_state.editorError = inspected.editorError;
            m_state.stageableFolders = ProjectDetails::stageableFolders(inspected.project);
        }
        ++m_state.projectContent;
        m_state.inspectingProject = false;
        refreshView();
        finished();
    });
}

void DevelopmentView::listProjects() {
    m_listingToken.cancel();
    m_listingToken = CancellationToken();
    m_listing = true;
    auto discover = m_inputs.discoverProjects;
    if (!discover) {
        discover = [](const QList<InventorySource>& sources, const CancellationToken& token) {
            return ProjectLocation::discover(sources, token);
        };
    }
    QFuture<ListingOutcome> future = QtConcurrent::run(
        [discover = std::move(discover), sources = m_inputs.sources, token = m_listingToken]() -> ListingOutcome {
            try {
                return {discover(sources, token), std::nullopt, false};
            } catch (const Cancelled&) {
                return {{}, std::nullopt, true};
            } catch (const std::exception& error) {
                return {{}, errorMessage(error), false};
            }
        });
    whenFinished(this, std::move(future), [this](const ListingOutcome& outcome) {
        m_listing = false;
        if (!outcome.cancelled) {
            if (outcome.failure) {
                m_state.projectCatalogError = outcome.failure;
                ++m_state.projectContent;
            } else {
                m_state.projects = outcome.projects;
            }
        }
        refreshView();
        finished();
    });
}

void DevelopmentView::requestStaging(const QString& folder) {
    if (!m_state.project) {
        return;
    }
    try {
        const DependencyStaging staging(m_state.project->directory, folder);
        m_state.cleanupMessage.reset();
        confirmCleanup(staging);
    } catch (const std::exception& error) {
        m_state.cleanupMessage = errorMessage(error);
    }
    refreshView();
}

} // namespace veldmark
