#include "render/Jobs.h"

#include "render/FileChecks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace render
{
namespace
{
    bool namesFolder (const juce::String& path)
    {
        return path.endsWithChar ('/') || fromCommandLine (path).isDirectory();
    }

    /** The path with its folder resolved through every symbolic link, so that two
        spellings of one place compare equal even before the file exists. */
    juce::String canonicalPath (const juce::File& file)
    {
        const auto parent = file.getParentDirectory().getFullPathName();
        if (char* resolved = realpath (parent.toRawUTF8(), nullptr))
        {
            const auto path = juce::File (juce::CharPointer_UTF8 (resolved)).getChildFile (file.getFileName());
            std::free (resolved);
            return path.getFullPathName();
        }
        return file.getFullPathName();
    }

    /** True for two names of one file: equal real paths, or the same inode (hard links). */
    bool isSameFile (const juce::File& a, const juce::File& b)
    {
        if (canonicalPath (a) == canonicalPath (b))
            return true;

        struct stat sa {}, sb {};
        return stat (a.getFullPathName().toRawUTF8(), &sa) == 0 && stat (b.getFullPathName().toRawUTF8(), &sb) == 0
            && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
    }

    /** Opens a named input and checks that its output (and delta) can be written from it.
        Standard input is read once, when rendering; everything about it is checked then. */
    Problem checkInput (const Job& job, const Options& options)
    {
        std::optional<SampleFormat> depth;
        double sampleRate = 0.0;
        if (! job.fromStandardInput)
        {
            SoundFileReader reader;
            if (auto problem = openInput (job, reader); problem.occurred())
                return problem;
            depth = reader.sampleFormat();
            sampleRate = reader.sampleRate();
        }

        Encoding encoding;
        if (auto problem = chooseEncoding (outputType (job, options), job.outputName(), options, depth, sampleRate, encoding); problem.occurred())
            return problem;
        if (job.delta != juce::File())
            return chooseEncoding (deltaType (job, options), shown (job.delta), options, depth, sampleRate, encoding);
        return {};
    }

    /** Where an extra file (delta or plot) of `input` goes: the given file, or a name
        made from the input's inside the given folder. */
    juce::File extraTarget (const juce::String& path, const juce::File& input, const juce::String& suffix, const juce::String& extension)
    {
        if (namesFolder (path))
            return fromCommandLine (path).getChildFile (input.getFileNameWithoutExtension() + suffix + extension);
        return fromCommandLine (path);
    }

}

juce::File fromCommandLine (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

juce::String Job::inputName() const  { return fromStandardInput ? juce::String ("standard input") : shown (input); }
juce::String Job::outputName() const { return toStandardOutput ? juce::String ("standard output") : shown (output); }

Problem checkTarget (const juce::File& target, bool force)
{
    const auto folder = target.getParentDirectory();
    if (! folder.exists())
        return failure ("cannot write " + shown (target) + ": the folder " + shown (folder) + " does not exist");
    if (! folder.isDirectory())
        return failure ("cannot write " + shown (target) + ": " + shown (folder) + " is not a folder");
    if (! folder.hasWriteAccess())
        return failure ("cannot write " + shown (target) + ": no permission to write in " + shown (folder));
    if (target.isDirectory())
        return failure ("cannot write " + shown (target) + ": it is a folder");

    // Renaming over a device, a FIFO or a socket would replace it, not write into it.
    struct stat status {};
    if (stat (target.getFullPathName().toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode))
        return failure ("cannot write " + shown (target) + ": it is not a regular file (a device, FIFO or socket); "
                        "give the name of a file, or -o - for standard output");
    if (target.exists() && ! force)
        return failure (shown (target) + " already exists; add --force to overwrite it");
    return {};
}

Problem planJobs (const Options& options, std::vector<Job>& jobs)
{
    jobs.clear();
    if (options.inputs.isEmpty())
        return {};

    const bool toStandardOutput = options.output == standardStream;
    const bool intoFolder = ! toStandardOutput && (options.inputs.size() > 1 || namesFolder (options.output));
    if (options.inputs.size() > 1 && (toStandardOutput || ! namesFolder (options.output)))
        return usage ("several inputs need an output folder: -o FOLDER/");
    if (options.inputs.contains (standardStream) && options.inputs.size() > 1)
        return usage ("standard input ('-') can only be the one input");

    for (const auto* extra : { &options.deltaPath, &options.plotPath, &options.saveStatePath })
        if (*extra == standardStream)
            return usage ("only the output (-o -) can go to standard output; give --delta, --plot and --save-state a file");

    if (toStandardOutput)
    {
        const auto* type = fileTypeNamed (options.format.isNotEmpty() ? options.format : juce::String ("wav"));
        if (! type->canStream)
            return usage (juce::String (type->description) + " cannot be written to a pipe (its header is completed at the end); "
                          "use wav, flac, ogg, opus or mp3");
        if (isatty (STDOUT_FILENO))
            return usage ("standard output is a terminal; redirect it to a file or a pipe");
    }

    for (const auto* extra : { &options.deltaPath, &options.plotPath })
        if (extra->isNotEmpty() && options.inputs.size() > 1 && ! namesFolder (*extra))
            return usage ("with several inputs, --delta and --plot take a folder (ending in /)");

    if (options.plotPath.isNotEmpty() && ! namesFolder (options.plotPath)
        && ! options.plotPath.endsWithIgnoreCase (".png"))
        return usage ("--plot writes a PNG image: give a name ending in .png");

    for (const auto& path : options.inputs)
    {
        Job job;
        job.fromStandardInput = path == standardStream;
        job.toStandardOutput = toStandardOutput;
        job.input = fromCommandLine (job.fromStandardInput ? juce::String ("stdin") : path);

        if (intoFolder)
        {
            auto name = job.input.getFileName();
            if (options.format.isNotEmpty())
                name = job.input.getFileNameWithoutExtension() + fileTypeNamed (options.format)->extension();
            job.output = fromCommandLine (options.output).getChildFile (name);
        }
        else if (! toStandardOutput)
        {
            job.output = fromCommandLine (options.output);
        }

        const auto outputExtension = toStandardOutput ? outputType (job, options)->extension() : job.output.getFileExtension();
        if (options.deltaPath.isNotEmpty())
            job.delta = extraTarget (options.deltaPath, job.input, "-delta", outputExtension);
        if (options.plotPath.isNotEmpty())
            job.plot = extraTarget (options.plotPath, job.input, "", ".png");

        // In a batch, a file that cannot be read fails on its own when its turn comes, as a
        // fault found while rendering does; a usage error stops the run before anything is written.
        const auto problem = checkInput (job, options);
        if (problem.exitStatus == exitUsage || (problem.occurred() && options.inputs.size() == 1))
            return problem;

        jobs.push_back (job);
    }

    // Every file written must be new (or --force), and none may be an input or another output.
    std::vector<juce::File> written;
    for (const auto& job : jobs)
        for (const auto& target : { job.output, job.delta, job.plot })
            if (target != juce::File())
                written.push_back (target);
    if (options.saveStatePath.isNotEmpty())
        written.push_back (fromCommandLine (options.saveStatePath));

    for (size_t i = 0; i < written.size(); ++i)
    {
        for (const auto& job : jobs)
            if (! job.fromStandardInput && isSameFile (written[i], job.input))
                return failure (shown (written[i]) + " is the input file " + shown (job.input)
                                + "; refusing to overwrite it, choose another output");

        for (size_t j = 0; j < i; ++j)
            if (isSameFile (written[i], written[j]))
                return failure (shown (written[i]) + " would be written twice; give each output its own name");

        if (auto problem = checkTarget (written[i], options.force); problem.occurred())
            return problem;
    }

    return {};
}
}
